// What a control's host uses besides late binding: saving and loading the control's properties with the
// host's form, and drawing it at design time.
#pragma once

#include <map>
#include <string>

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

inline const Guid IID_IPersistPropertyBag = Guid{0x55C27971, 0x2426, 0x457F, {0xAD, 0xEF, 0xBC, 0xB6, 0x5D, 0x45, 0xE7, 0x1C}};
inline const Guid IID_IViewObject = Guid{0x2EA510C4, 0xB001, 0x4F29, {0x87, 0x45, 0x6D, 0x87, 0xCD, 0x8D, 0x44, 0x6F}};

}  // namespace automation
