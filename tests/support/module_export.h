// Calls one export of a module (DllRegisterServer, DllUnregisterServer, ...) as the registration
// command calls it: loaded for the call, unloaded after.
#pragma once

#include <dlfcn.h>

#include "automation/types.h"

namespace jbxtest {

inline automation::HRESULT callModuleExport(const char* module, const char* name) {
    void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return automation::CO_E_DLLNOTFOUND;
    auto fn = reinterpret_cast<automation::HRESULT (*)()>(dlsym(handle, name));
    const automation::HRESULT h = fn ? fn() : automation::CO_E_ERRORINDLL;
    dlclose(handle);
    return h;
}

}  // namespace jbxtest
