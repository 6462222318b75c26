// The module's four exports: class objects, unload check and self-registration.
#include <string>

#include "automation/registry.h"
#include "automation/server.h"
#include "dialogs/proppage.h"
#include "identity.h"
#include "jbx_ctrl.h"
#include "members.h"

using namespace automation;

namespace jbx {
namespace {

// Passes its own address, which lies inside this library, so the lookup is for the library's path
// and not the host program's.
std::string thisModule() { return modulePathOf(reinterpret_cast<const void*>(&thisModule)); }

ClassRegistration controlRegistration(const std::string& module) {
    ClassRegistration r;
    r.clsid = CLSID_JBX4700Ctrl;
    r.progId = kControlProgId;
    r.typeName = IDS_JBX4700CTRL;
    r.modulePath = module;
    r.threadingModel = "Apartment";
    r.isControl = true;
    r.miscStatus = kMiscStatus;
    r.toolboxBitmap = IDB_JBX4700CTRL;
    r.typeLib = LIBID_JBX4700CTRLLib;
    // The version is text in the form major.minor, so 2 and 5 would give "2.5".
    r.typeLibVersion = std::to_string(kTypeLibMajor) + "." + std::to_string(kTypeLibMinor);
    return r;
}

// The control-only fields, such as the toolbox bitmap and type library, keep their defaults here.
ClassRegistration propPageRegistration(const std::string& module) {
    ClassRegistration r;
    r.clsid = CLSID_JBX4700CtrlPropPage;
    r.progId = kPropPageProgId;
    r.typeName = IDS_JBX4700CTRL_PPG;
    r.modulePath = module;
    r.threadingModel = "Apartment";
    return r;
}

}  // namespace
}  // namespace jbx

// C linkage keeps the names unmangled so that a host can look them up by name, and default
// visibility exports them even when the build hides symbols.
#define JBX_EXPORT extern "C" __attribute__((visibility("default")))

JBX_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** object) {
    if (!clsid || !iid || !object) return E_POINTER;
    *object = nullptr;
    using Factory = automation::ClassFactory;
    Factory* factory = nullptr;
    if (*clsid == jbx::CLSID_JBX4700Ctrl)
        factory = new Factory(&jbx::CJBX4700CtrlCtrl::create, jbx::moduleCounter());
    else if (*clsid == jbx::CLSID_JBX4700CtrlPropPage)
        factory = new Factory(&jbx::CJBX4700CtrlPropPage::create, jbx::moduleCounter());
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    // On success the caller gets its own reference. The Release below then drops the one from
    // creation, so a factory lacking the requested interface is destroyed here.
    HRESULT h = factory->QueryInterface(*iid, object);
    factory->Release();
    return h;
}

// The factories are given this same counter, so what they count there keeps the module loaded.
JBX_EXPORT HRESULT DllCanUnloadNow() { return jbx::moduleCounter().count() == 0 ? S_OK : S_FALSE; }

// The type library goes first, and the first failure ends the call, its code telling a library
// failure from a class one.
JBX_EXPORT HRESULT DllRegisterServer() {
    const std::string module = jbx::thisModule();
    if (FAILED(RegisterTypeLib(jbx::typeLibrary(), module))) return SELFREG_E_TYPELIB;
    // Every class factory of the module; nothing registered before a failure is rolled back.
    if (FAILED(RegisterClass(jbx::controlRegistration(module)))) return SELFREG_E_CLASS;
    if (FAILED(RegisterClass(jbx::propPageRegistration(module)))) return SELFREG_E_CLASS;
    return S_OK;
}

// A failed step returns at once, leaving the later entries registered.
JBX_EXPORT HRESULT DllUnregisterServer() {
    if (FAILED(UnRegisterTypeLib(jbx::LIBID_JBX4700CTRLLib, 0, 0, 0))) return SELFREG_E_TYPELIB;
    if (FAILED(UnregisterClass(jbx::CLSID_JBX4700Ctrl, jbx::kControlProgId))) return SELFREG_E_CLASS;
    if (FAILED(UnregisterClass(jbx::CLSID_JBX4700CtrlPropPage, jbx::kPropPageProgId))) return SELFREG_E_CLASS;
    return S_OK;
}
