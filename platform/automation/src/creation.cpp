// Creation by class: the store names the module, the module is loaded once and asked for the factory.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "automation/registry.h"

namespace automation {

namespace {

thread_local std::string lastError;

// One loaded server module; closing it is the destructor's work.
class LoadedModule {
public:
    explicit LoadedModule(void* handle) : handle_(handle) {}
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule() {
        if (handle_) dlclose(handle_);
    }
    void* handle() const { return handle_; }
    void* symbol(const char* name) const { return dlsym(handle_, name); }
    // Leaves the module mapped for good (objects of it may still be alive).
    void keepLoaded() { handle_ = nullptr; }
    bool canUnload() const {
        auto fn = reinterpret_cast<DllCanUnloadNowFn>(symbol("DllCanUnloadNow"));
        return fn && fn() == S_OK;
    }

private:
    void* handle_;
};

// Modules loaded for creation, by their real path; each stays loaded until it says it may go.
class ModuleCache {
public:
    ~ModuleCache() {
        // At exit the modules stay mapped: their own statics may already be gone, so even asking them
        // whether they may unload is unsafe, and objects of theirs may still be held by other statics.
        for (auto& [path, module] : modules_) module->keepLoaded();
    }

    HRESULT load(const std::string& registered, std::shared_ptr<LoadedModule>* module) {
        if (registered.empty() || registered.front() != '/') {
            lastError = "module path is not absolute: \"" + registered + "\"";
            return CO_E_DLLNOTFOUND;
        }
        char real[PATH_MAX];
        const std::string path = realpath(registered.c_str(), real) ? std::string(real) : registered;
        std::lock_guard lock(mutex_);
        auto it = modules_.find(path);
        if (it == modules_.end()) {
            dlerror();
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* why = dlerror();
                lastError = why ? why : ("cannot load " + path);
                return CO_E_DLLNOTFOUND;
            }
            it = modules_.emplace(path, std::make_shared<LoadedModule>(handle)).first;
        }
        *module = it->second;
        return S_OK;
    }

    void freeUnused() {
        std::lock_guard lock(mutex_);
        // A module held outside the cache is in a creation that has no factory yet, so it counts nothing
        // alive; dropping it now would unmap the factory that creation is about to get.
        for (auto it = modules_.begin(); it != modules_.end();)
            it = it->second.use_count() == 1 && it->second->canUnload() ? modules_.erase(it) : std::next(it);
    }

private:
    std::mutex mutex_;
    // Shared so that a creation in progress keeps its module while another thread frees unused ones;
    // copies are made only under the mutex.
    std::map<std::string, std::shared_ptr<LoadedModule>> modules_;
};

ModuleCache& cache() {
    static ModuleCache modules;
    return modules;
}

}  // namespace

HRESULT CoGetClassObject(const Guid& clsid, const Guid& iid, void** factory) {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    lastError.clear();  // so that a failure never shows an earlier call's cause
    RegistryStore store(RegistryStore::defaultPath());
    auto path = store.value("CLSID\\" + clsid.toString() + "\\InprocServer32");
    if (!path) return REGDB_E_CLASSNOTREG;
    std::shared_ptr<LoadedModule> module;
    HRESULT h = cache().load(*path, &module);
    if (FAILED(h)) return h;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(module->symbol("DllGetClassObject"));
    if (!getClassObject) {
        lastError = *path + " has no DllGetClassObject";
        return CO_E_ERRORINDLL;
    }
    return getClassObject(&clsid, &iid, factory);
}

HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT h = CoGetClassObject(clsid, IID_IClassFactory, factory.putVoid());
    if (FAILED(h)) return h;
    if (!factory) return E_NOINTERFACE;
    return factory->CreateInstance(outer, iid, object);
}

void CoFreeUnusedLibraries() { cache().freeUnused(); }

std::string lastModuleError() { return lastError; }

std::string modulePathOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    char real[PATH_MAX];
    // The loader reports the name as it was loaded, which may be relative.
    return realpath(info.dli_fname, real) ? std::string(real) : std::string(info.dli_fname);
}

}  // namespace automation
