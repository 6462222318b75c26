// A property page as a host's property sheet drives it: the page tells its title and size, receives
// the objects it edits, and puts its window into one of the host's while active.
#pragma once

#include <cstdint>
#include <string>

#include "automation/dispatch.h"

class QWidget;
class QRect;

namespace ui {

struct PropPageInfo {
    std::string title;
    int width = 0;   // pixels
    int height = 0;  // pixels
    std::string docString;
    std::string helpFile;
};

class IPropertyPage : public automation::IUnknown {
public:
    virtual automation::HRESULT GetPageInfo(PropPageInfo* info) = 0;
    // The objects whose properties the page shows; 0 objects lets go of the previous ones.
    virtual automation::HRESULT SetObjects(uint32_t count, automation::IUnknown* const* objects) = 0;
    // Creates the page's window in `parent` at `rect` (and initialises it); E_UNEXPECTED when active.
    virtual automation::HRESULT Activate(QWidget* parent, const QRect& rect, bool modal) = 0;
    virtual automation::HRESULT Deactivate() = 0;
    virtual automation::HRESULT Show(bool visible) = 0;
    virtual automation::HRESULT Move(const QRect& rect) = 0;
    // S_OK when the page holds changes not yet applied, S_FALSE otherwise.
    virtual automation::HRESULT IsPageDirty() = 0;
    virtual automation::HRESULT Apply() = 0;
};

inline constexpr automation::Guid IID_IPropertyPage = automation::guidOf("{9364098E-2963-481C-BC08-88E5D045F7A4}");

}  // namespace ui
