// Interfaces, late binding and type-library descriptions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/types.h"
#include "automation/variant.h"

namespace automation {

class IUnknown {
public:
    virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Holds one reference; releases it on destruction.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already holds.
    static ComPtr attach(T* p) { ComPtr c; c.p_ = p; return c; }
    ComPtr(const ComPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }
    ~ComPtr() { if (p_) p_->Release(); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held, then gives the slot.
    T** put() { reset(); return &p_; }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset() { if (p_) { p_->Release(); p_ = nullptr; } }
    T* detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

enum class InvokeKind : uint16_t {
    Method = 1,
    PropertyGet = 2,
    PropertyPut = 4,
};

// Describes a failure that a member raises as an automation error (DISP_E_EXCEPTION).
struct ExcepInfo {
    uint16_t wCode = 0;
    std::string source;
    std::string description;
    HRESULT scode = S_OK;
};

struct ParamDesc {
    std::string name;
    VARTYPE vt = VT_EMPTY;  // VT_BYREF | VT_VARIANT for a variant passed by reference
};

struct FuncDesc {
    DISPID dispid = 0;
    std::string name;
    std::vector<ParamDesc> params;
    VARTYPE result = VT_EMPTY;  // VT_EMPTY for none
    std::string helpString;
};

struct VarDesc {  // a property described as a variable
    DISPID dispid = 0;
    std::string name;
    VARTYPE vt = VT_EMPTY;
    std::string helpString;
};

struct InterfaceDesc {
    Guid iid;
    std::string name;
    std::string helpString;
    bool isEventInterface = false;
    std::vector<VarDesc> properties;
    std::vector<FuncDesc> methods;
    const FuncDesc* findMethod(DISPID id) const;
    const VarDesc* findProperty(DISPID id) const;
    // By name, ignoring letter case.
    const FuncDesc* findMethod(std::string_view name) const;
    const VarDesc* findProperty(std::string_view name) const;
};

struct CoClassDesc {
    Guid clsid;
    std::string name;
    std::string helpString;
    Guid defaultInterface;
    Guid eventInterface;
};

struct TypeLibDesc {
    Guid libid;
    std::string name;
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 0;
    std::string helpString;
    std::string helpFile;
    std::vector<InterfaceDesc> interfaces;
    std::vector<CoClassDesc> coclasses;
    const InterfaceDesc* findInterface(const Guid& iid) const;
};

// The type information an object's IDispatch hands out: one interface of its library.
struct TypeInfo {
    const TypeLibDesc* library = nullptr;
    const InterfaceDesc* iface = nullptr;
};

class IDispatch : public IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, TypeInfo* info) = 0;
    // Name lookup ignores letter case, as automation does. Unknown names give DISP_E_UNKNOWNNAME and
    // DISPID_UNKNOWN in their slot.
    virtual HRESULT GetIDsOfNames(const std::string* names, uint32_t count, LCID lcid, DISPID* ids) = 0;
    // Arguments come in call order (first parameter first). A by-reference argument is a
    // VT_BYREF variant whose target the member may fill. `result` may be null.
    virtual HRESULT Invoke(DISPID id, InvokeKind kind, std::span<Variant> args, Variant* result,
                           ExcepInfo* excep, uint32_t* argErr) = 0;
};

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_ABOUTBOX = -552;

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;
};

// Objects alive and factory locks held in one module; DllCanUnloadNow answers from it.
class ModuleCounter {
public:
    void lock() { ++count_; }
    void unlock() { --count_; }
    long count() const { return count_.load(); }

private:
    std::atomic<long> count_{0};
};

// Names compare as automation compares them: ASCII letters without regard to case.
bool namesEqual(std::string_view a, std::string_view b);

// GetIDsOfNames over an interface description: names[0] is a property or method, the names after it
// are parameters of that method (their DISPIDs are their positions). Unknown names get DISPID_UNKNOWN
// and the call answers DISP_E_UNKNOWNNAME.
HRESULT lookupNames(const InterfaceDesc& iface, const std::string* names, uint32_t count, DISPID* ids);

// Convenience calls for hosts (late binding by name or DISPID).
HRESULT dispatchLookup(IDispatch* object, const std::string& name, DISPID* id);
HRESULT dispatchCall(IDispatch* object, DISPID id, InvokeKind kind, std::vector<Variant>& args,
                     Variant* result, ExcepInfo* excep = nullptr);

}  // namespace automation
