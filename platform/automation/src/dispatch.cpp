// Lookups in type-library descriptions and the late-binding helpers for hosts.
#include "automation/dispatch.h"

#include "base/text.h"

namespace automation {

// Finds methods, properties and interfaces in a type library's description, and calls objects
// late-bound by name or id. Names compare without regard to ASCII case; searches run front to back
// and return the first match, or null. Those results point into the description itself, so they
// last only as long as its lists stay unchanged. A host first turns a name into an id with
// dispatchLookup, then passes that id to dispatchCall.
bool namesEqual(std::string_view a, std::string_view b) { return base::equalIgnoringAsciiCase(a, b); }

const FuncDesc* InterfaceDesc::findMethod(DISPID id) const {
    for (const auto& f : methods)
        if (f.dispid == id) return &f;
    return nullptr;
}

const VarDesc* InterfaceDesc::findProperty(DISPID id) const {
    for (const auto& v : properties)
        if (v.dispid == id) return &v;
    return nullptr;
}

const FuncDesc* InterfaceDesc::findMethod(std::string_view wanted) const {
    for (const auto& f : methods)
        if (namesEqual(f.name, wanted)) return &f;
    return nullptr;
}

const VarDesc* InterfaceDesc::findProperty(std::string_view wanted) const {
    for (const auto& v : properties)
        if (namesEqual(v.name, wanted)) return &v;
    return nullptr;
}

const InterfaceDesc* TypeLibDesc::findInterface(const Guid& iid) const {
    for (const auto& i : interfaces)
        if (i.iid == iid) return &i;
    return nullptr;
}

// names[0] is the member, the rest are its parameters; a method wins over a property of the same
// name. For a method f(x, y), the names {"f", "y"} give {dispid of f, 1}.
HRESULT lookupNames(const InterfaceDesc& iface, const std::string* names, uint32_t count, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT result = S_OK;
    const FuncDesc* method = iface.findMethod(names[0]);
    if (method) {
        ids[0] = method->dispid;
    } else if (const VarDesc* property = iface.findProperty(names[0])) {
        ids[0] = property->dispid;
    } else {
        ids[0] = DISPID_UNKNOWN;
        result = DISP_E_UNKNOWNNAME;
    }
    // Every slot of ids is filled even after a failure, so a caller can see which names were
    // unknown. After a property or an unknown member, each further name is unknown.
    for (uint32_t i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (method)
            for (size_t p = 0; p < method->params.size(); ++p)
                if (namesEqual(names[i], method->params[p].name)) ids[i] = static_cast<DISPID>(p);
        if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

HRESULT dispatchLookup(IDispatch* object, const std::string& name, DISPID* id) {
    if (!object || !id) return E_POINTER;
    *id = DISPID_UNKNOWN;
    return object->GetIDsOfNames(&name, 1, 0, id);
}

HRESULT dispatchCall(IDispatch* object, DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result,
                     ExcepInfo* excep) {
    if (!object) return E_POINTER;
    uint32_t argErr = 0;
    // Takes the exception details when the caller passes no place for them; they are then dropped,
    // as argErr is.
    ExcepInfo local;
    return object->Invoke(id, kind, std::span<Variant>(args), result, excep ? excep : &local, &argErr);
}

}  // namespace automation
