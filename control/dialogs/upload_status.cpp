/*
 * Keeps a modeless window in step with a percentage: construction creates it and sets 0%, and
 * SetPercent rewrites the text.
 */
#include "dialogs/upload_status.h"

#include "dialogs/resources.h"

namespace jbx {

CUploadStatusDlg::CUploadStatusDlg() : window_(ui::dialogGateway()->createModeless(uploadStatusTemplate())) {
    OnInitDialog();
}

CUploadStatusDlg::~CUploadStatusDlg() = default;  // the window goes with window_

bool CUploadStatusDlg::OnInitDialog() {
    SetPercent(0);
    return true;
}

void CUploadStatusDlg::SetWindowText(const std::string& caption) { window_->setCaption(caption); }

void CUploadStatusDlg::ShowWindow() { window_->show(); }

void CUploadStatusDlg::SetPercent(int32_t p) {
    // For a 32767-byte image, bytes 0 to 327 all give 0, which the constructor has already drawn.
    if (p == m_nLastPercent) return;
    m_nLastPercent = p;
    m_strPercent = std::to_string(p) + "% Complete";
    DoDataExchange();
    window_->repaint();
}

void CUploadStatusDlg::DoDataExchange() { window_->setControlText(IDC_PERCENT, m_strPercent); }

}  // namespace jbx
