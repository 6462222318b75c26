// The progress dialog of the firmware write and verification.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/dialog_gateway.h"

namespace jbx {

// Modeless, built from dialog 202 with no parent. The window exists from construction to destruction,
// so every way out of the member that owns the dialog takes the window down with it.
class CUploadStatusDlg {
public:
    CUploadStatusDlg();
    ~CUploadStatusDlg();
    CUploadStatusDlg(const CUploadStatusDlg&) = delete;
    CUploadStatusDlg& operator=(const CUploadStatusDlg&) = delete;

    void SetWindowText(const std::string& caption);
    void ShowWindow();
    // Redraws only when the whole-number percentage changes: at most 100 redraws however long the image.
    void SetPercent(int32_t p);

private:
    bool OnInitDialog();
    void DoDataExchange();  // m_strPercent into static 201

    int32_t m_nLastPercent = 9999;  // no percentage matches it, so the first SetPercent always draws
    std::string m_strPercent;
    std::unique_ptr<ui::DialogWindow> window_;
};

}  // namespace jbx
