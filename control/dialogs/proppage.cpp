/*
 * Implements a property page that shows one line of build text and edits nothing. A host creates
 * it, asks for its size, then calls Activate to build the child window, which stays hidden until
 * Show. Show and Move fail with E_UNEXPECTED unless that window exists, and Deactivate destroys it
 * so that the page can be activated again. The page is reference counted and holds the module
 * counter's lock for as long as it lives.
 */
#include "dialogs/proppage.h"

#include <QGuiApplication>
#include <QRect>

#include <new>

#include "dialogs/resources.h"
#include "ui/qt_dialogs.h"
#include "jbx_ctrl.h"

namespace jbx {

using namespace automation;

CJBX4700CtrlPropPage::CJBX4700CtrlPropPage() { moduleCounter().lock(); }

CJBX4700CtrlPropPage::~CJBX4700CtrlPropPage() {
    // Deleting null is harmless, so a page that was never activated, or was already deactivated,
    // needs no check.
    delete window_.data();
    moduleCounter().unlock();
}

HRESULT CJBX4700CtrlPropPage::create(IUnknown* outer, const Guid& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* page = new (std::nothrow) CJBX4700CtrlPropPage();
    if (!page) return E_OUTOFMEMORY;
    HRESULT h = page->QueryInterface(iid, object);
    // Drops the creation reference, leaving the caller's alone; if the interface was refused, this
    // destroys the page.
    page->Release();
    return h;
}

HRESULT CJBX4700CtrlPropPage::QueryInterface(const Guid& iid, void** object) {
    if (!object) return E_POINTER;
    // Both identifiers give the same pointer, which COM requires for comparing objects by their
    // IUnknown.
    if (iid == IID_IUnknown || iid == ui::IID_IPropertyPage) {
        *object = static_cast<ui::IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t CJBX4700CtrlPropPage::AddRef() { return ++refs_; }

uint32_t CJBX4700CtrlPropPage::Release() {
    // The count is copied because refs_ no longer exists once the object is deleted.
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT CJBX4700CtrlPropPage::GetPageInfo(ui::PropPageInfo* info) {
    if (!info) return E_POINTER;
    const ui::DialogTemplate& t = propertyPageTemplate();
    info->title = IDS_JBX4700CTRL_PPG_CAPTION;
    // The cast also gives null when there is no application object at all, so that case takes the
    // fallback too.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QRect px = ui::toPixels(t.rect, ui::dialogFont(t));
        info->width = px.width();
        info->height = px.height();
    } else {
        // No fonts to measure without a GUI application: the classic 6 x 13 pixel base units.
        info->width = (t.rect.width * 6 + 2) / 4;
        info->height = (t.rect.height * 13 + 4) / 8;
    }
    info->docString.clear();
    info->helpFile.clear();
    return S_OK;
}

// The new list is built aside and swapped in at the end, so a null entry leaves the previous
// objects in place. A count of 0 empties the list.
HRESULT CJBX4700CtrlPropPage::SetObjects(uint32_t count, IUnknown* const* objects) {
    if (count > 0 && !objects) return E_POINTER;
    std::vector<ComPtr<IUnknown>> held;
    held.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!objects[i]) return E_POINTER;
        // attach takes over a reference without adding one, so it is added here first.
        objects[i]->AddRef();
        held.push_back(ComPtr<IUnknown>::attach(objects[i]));
    }
    objects_ = std::move(held);
    return S_OK;
}

HRESULT CJBX4700CtrlPropPage::Activate(QWidget* parent, const QRect& rect, bool) {
    if (!parent) return E_POINTER;
    if (window_) return E_UNEXPECTED;
    if (!ui::widgetsAvailable()) return E_UNEXPECTED;
    window_ = ui::buildChild(propertyPageTemplate(), parent);
    // Only the position is taken from the host; the size stays as the template built it.
    if (rect.isValid()) window_->move(rect.topLeft());
    window_->hide();  // the host shows it with Show
    // Must follow the assignment of window_, through which the build text is written.
    OnInitDialog();
    return S_OK;
}

HRESULT CJBX4700CtrlPropPage::Deactivate() {
    delete window_.data();
    // Activate refuses to run while window_ is set.
    window_ = nullptr;
    return S_OK;
}

HRESULT CJBX4700CtrlPropPage::Show(bool visible) {
    if (!window_) return E_UNEXPECTED;
    window_->setVisible(visible);
    return S_OK;
}

HRESULT CJBX4700CtrlPropPage::Move(const QRect& rect) {
    if (!window_) return E_UNEXPECTED;
    window_->move(rect.topLeft());
    return S_OK;
}

HRESULT CJBX4700CtrlPropPage::IsPageDirty() { return S_FALSE; }  // the page edits nothing

HRESULT CJBX4700CtrlPropPage::Apply() { return S_OK; }

bool CJBX4700CtrlPropPage::OnInitDialog() {
    m_strBuildText = "Win32";
    m_strBuildText += " Unicode";
    m_strBuildText += " Release";
    m_strBuildText += " Version";
    DoDataExchange();
    return true;
}

// Copies one way, from the member to the control; nothing is read back.
void CJBX4700CtrlPropPage::DoDataExchange() {
    ui::setControlText(window_.data(), propertyPageTemplate(), IDC_BUILD_TEXT, m_strBuildText);
}

}  // namespace jbx
