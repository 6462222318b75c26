// The control's property page: dialog 200, captioned "General", showing a line about the build.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "automation/dispatch.h"
#include "ui/property_page.h"

namespace jbx {

class CJBX4700CtrlPropPage final : public ui::IPropertyPage {
public:
    // The page's class-factory creation function.
    static automation::HRESULT create(automation::IUnknown* outer, const automation::Guid& iid, void** object);

    automation::HRESULT QueryInterface(const automation::Guid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    automation::HRESULT GetPageInfo(ui::PropPageInfo* info) override;
    automation::HRESULT SetObjects(uint32_t count, automation::IUnknown* const* objects) override;
    automation::HRESULT Activate(QWidget* parent, const QRect& rect, bool modal) override;
    automation::HRESULT Deactivate() override;
    automation::HRESULT Show(bool visible) override;
    automation::HRESULT Move(const QRect& rect) override;
    automation::HRESULT IsPageDirty() override;
    automation::HRESULT Apply() override;

private:
    CJBX4700CtrlPropPage();
    ~CJBX4700CtrlPropPage() override;

    bool OnInitDialog();
    void DoDataExchange();  // m_strBuildText into static 202

    std::string m_strBuildText;
    std::atomic<uint32_t> refs_{1};
    std::vector<automation::ComPtr<automation::IUnknown>> objects_;
    QPointer<QWidget> window_;  // owned by the host's parent window while the page is active
};

}  // namespace jbx
