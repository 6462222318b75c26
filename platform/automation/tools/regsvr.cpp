// jbx-regsvr: registers an in-process server module in the class registry, or unregisters it.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "automation/registry.h"

using namespace automation;

namespace {

const char* kUsage =
    "usage: jbx-regsvr [-u] <module.so> | --version\n"
    "Calls the module's DllRegisterServer (or with -u its DllUnregisterServer) and prints the result and\n"
    "the class registry it changed. The class registry is the file named by JBX_CLASS_REGISTRY (default:\n"
    "$XDG_DATA_HOME/jbx4700/classes.reg, or ~/.local/share/jbx4700/classes.reg without XDG_DATA_HOME).\n"
    "Exit status: 0 when the call answered S_OK, 1 when it failed or the module could not be used\n"
    "(the reason goes to standard error), 2 for a usage error.\n";

// Closes the module when the command ends.
struct Module {
    void* handle = nullptr;
    ~Module() {
        if (handle) dlclose(handle);
    }
};

// Whether some class of the store is served by the module at `path`.
bool servesAnyClass(const RegistryStore& store, const std::string& path) {
    for (const auto& clsid : store.subkeys("CLSID"))
        if (store.value("CLSID\\" + clsid + "\\InprocServer32") == path) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Past the file size limit a write then fails with EFBIG, which the save reports, instead of the
    // signal ending the process with the work unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    bool unregister = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("jbx-regsvr " JBX_SYSTEM_VERSION);
            return 0;
        }
        if (arg == "-u" || arg == "/u") {
            unregister = true;
        } else if (!file && !arg.empty() && arg[0] != '-') {
            file = argv[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!file) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // The argument names a file: resolved to its real path, so that a bare name is never looked up on
    // the library search path and the module registers the path it really has.
    char real[PATH_MAX];
    if (!realpath(file, real)) {
        std::fprintf(stderr, "jbx-regsvr: %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    std::string why;
    Module module;
    module.handle = loadModule(real, &why);
    if (!module.handle) {
        std::fprintf(stderr, "jbx-regsvr: cannot load %s: %s\n", real, why.c_str());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(module.handle, entry));
    if (!fn) {
        std::fprintf(stderr, "jbx-regsvr: %s has no %s\n", real, entry);
        return 1;
    }
    const std::string registry = RegistryStore::defaultPath();
    const bool wasRegistered = unregister && servesAnyClass(RegistryStore(registry), real);
    const HRESULT h = fn();
    if (h == S_OK) {
        std::printf("%s: %s\nclass registry: %s\n", entry, hresultName(h).c_str(), registry.c_str());
        return 0;
    }
    if (unregister && !wasRegistered && RegistryStore(registry).ok()) {
        std::fprintf(stderr, "jbx-regsvr: %s: not registered in the class registry %s (%s: %s)\n", real,
                     registry.c_str(), entry, hresultName(h).c_str());
        return 1;
    }
    why = lastRegistryError();
    std::fprintf(stderr, "jbx-regsvr: %s of %s failed: %s%s%s\n", entry, real, hresultName(h).c_str(),
                 why.empty() ? "" : ": ", why.c_str());
    return 1;
}
