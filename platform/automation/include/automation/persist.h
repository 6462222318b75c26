// What a control's host uses besides late binding: saving and loading the control's properties with the
// host's form, drawing it at design time, the property pages it names, and what it says of itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "automation/dispatch.h"

class QPainter;

namespace automation {

// Named values that a host keeps with its form.
class IPropertyBag {
public:
    virtual ~IPropertyBag() = default;
    // E_INVALIDARG when the bag holds no value of that name.
    virtual HRESULT Read(const std::string& name, Variant* value) = 0;
    virtual HRESULT Write(const std::string& name, const Variant& value) = 0;
};

// A property bag held in memory (hosts and tests).
class MemoryPropertyBag : public IPropertyBag {
public:
    HRESULT Read(const std::string& name, Variant* value) override {
        auto it = values.find(name);
        if (it == values.end()) return E_INVALIDARG;
        *value = it->second;
        return S_OK;
    }
    HRESULT Write(const std::string& name, const Variant& value) override {
        values[name] = value;
        return S_OK;
    }
    std::map<std::string, Variant> values;
};

class IPersistPropertyBag : public IUnknown {
public:
    virtual HRESULT GetClassID(Guid* clsid) = 0;
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* bag) = 0;
    virtual HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAllProperties) = 0;
};

// Drawing into the host's painter within the given bounds.
class IViewObject : public IUnknown {
public:
    virtual HRESULT Draw(QPainter* painter, int x, int y, int width, int height) = 0;
};

// The property pages a host's property sheet shows for the object, as page classes to create.
class ISpecifyPropertyPages : public IUnknown {
public:
    virtual HRESULT GetPages(std::vector<Guid>* pages) = 0;
};

// What an embedded object tells its host about itself (the part of the platform's object interface that a
// host asks before placing a control).
enum : uint32_t { USERCLASSTYPE_FULL = 1, USERCLASSTYPE_SHORT = 2, USERCLASSTYPE_APPNAME = 3 };
enum : uint32_t { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 };
class IOleObject : public IUnknown {
public:
    // The object's type name for people, in one of the USERCLASSTYPE forms.
    virtual HRESULT GetUserType(uint32_t formOfType, std::string* userType) = 0;
    // Its OLEMISC bits for a DVASPECT.
    virtual HRESULT GetMiscStatus(uint32_t aspect, uint32_t* status) = 0;
};

inline const Guid IID_IPersistPropertyBag = Guid{0x55C27971, 0x2426, 0x457F, {0xAD, 0xEF, 0xBC, 0xB6, 0x5D, 0x45, 0xE7, 0x1C}};
inline const Guid IID_IViewObject = Guid{0x2EA510C4, 0xB001, 0x4F29, {0x87, 0x45, 0x6D, 0x87, 0xCD, 0x8D, 0x44, 0x6F}};
inline constexpr Guid IID_ISpecifyPropertyPages = guidOf("{6A4D0E3B-2C55-4B39-9E0B-8F2D6C1A7E54}");
inline constexpr Guid IID_IOleObject = guidOf("{C3E1B7A2-5F84-4D1E-A6C9-0B7D2E4F9A13}");

}  // namespace automation
