// Creation by class: the store names the module, the module is checked, loaded once and asked for the
// factory.
#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "automation/registry.h"
#include "base/files.h"
#include "last_error.h"

namespace automation {

namespace {

using base::readExactlyAt;

// The checks of checkModuleFile on an open file of `size` bytes.
bool checkElfImage(int fd, uint64_t size, std::string* why) {
    Elf64_Ehdr header{};
    if (size < sizeof header || !readExactlyAt(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        *why = size < SELFMAG ? "not a module: the file holds " + std::to_string(size) + " bytes"
                              : "not a module (no ELF header)";
        // An ELF file shorter than its header is a module cut short.
        if (size >= SELFMAG && size < sizeof header) {
            char magic[SELFMAG];
            if (readExactlyAt(fd, magic, SELFMAG, 0) && std::memcmp(magic, ELFMAG, SELFMAG) == 0)
                *why = "the module is cut short: " + std::to_string(size) + " bytes, less than its ELF header";
        }
        return false;
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64) {
        *why = "not a 64-bit module";
        return false;
    }
    if (header.e_ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB)) {
        *why = "a module of the other byte order";
        return false;
    }
    if (header.e_phnum == 0 || header.e_phnum == PN_XNUM || header.e_phentsize != sizeof(Elf64_Phdr)) {
        *why = "not a loadable module (its program headers are missing or malformed)";
        return false;
    }
    // Everything the headers name must lie inside the file; the loader maps it and faults on the rest.
    uint64_t needed = header.e_phoff + uint64_t(header.e_phnum) * sizeof(Elf64_Phdr);
    if (header.e_phoff > size || needed > size) {
        *why = "the module is cut short: " + std::to_string(size) + " bytes, its program headers end at byte " +
               std::to_string(needed);
        return false;
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!readExactlyAt(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff)) {
        *why = "the module cannot be read";
        return false;
    }
    for (const auto& segment : segments) {
        if (segment.p_filesz == 0) continue;
        if (segment.p_offset > UINT64_MAX - segment.p_filesz) {
            *why = "not a loadable module (a segment lies beyond any file)";
            return false;
        }
        needed = std::max<uint64_t>(needed, segment.p_offset + segment.p_filesz);
    }
    if (needed > size) {
        *why = "the module is cut short: " + std::to_string(size) + " of the " + std::to_string(needed) +
               " bytes its segments need";
        return false;
    }
    return true;
}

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
            detail::setLastError("module path is not absolute: \"" + registered + "\"");
            return CO_E_DLLNOTFOUND;
        }
        char real[PATH_MAX];
        const std::string path = realpath(registered.c_str(), real) ? std::string(real) : registered;
        std::lock_guard lock(mutex_);
        auto it = modules_.find(path);
        if (it == modules_.end()) {
            std::string why;
            void* handle = loadModule(path, &why);
            if (!handle) {
                detail::setLastError(why);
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

bool checkModuleFile(const std::string& path, std::string* why) {
    std::string reason;
    // Non-blocking: a FIFO in a module's place must be refused, not waited on. What is judged is the
    // file opened, so a swap after the check cannot slip another file past it.
    const base::UniqueFd fd = base::openForReading(path.c_str());
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
    } else if (reason = detail::untrustedReason(info); reason.empty()) {
        checkElfImage(fd.get(), static_cast<uint64_t>(info.st_size), &reason);
    }
    if (reason.empty()) return true;
    if (why) *why = path + ": " + reason;
    return false;
}

void* loadModule(const std::string& path, std::string* why) {
    std::string reason;
    if (!checkModuleFile(path, &reason)) {
        if (why) *why = reason;
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && why) {
        const char* error = dlerror();
        *why = error ? error : path + ": cannot be loaded";
    }
    return handle;
}

HRESULT CoGetClassObject(const Guid& clsid, const Guid& iid, void** factory) {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    detail::clearLastError();  // so that a failure never shows an earlier call's cause
    RegistryStore store(RegistryStore::defaultPath());
    if (!store.ok()) {
        detail::setLastError(store.error());
        return REGDB_E_READREGDB;
    }
    auto path = store.value("CLSID\\" + clsid.toString() + "\\InprocServer32");
    if (!path) {
        detail::setLastError(detail::notRegisteredText("class " + clsid.toString(), store));
        return REGDB_E_CLASSNOTREG;
    }
    std::shared_ptr<LoadedModule> module;
    HRESULT h = cache().load(*path, &module);
    if (FAILED(h)) return h;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(module->symbol("DllGetClassObject"));
    if (!getClassObject) {
        detail::setLastError(*path + " has no DllGetClassObject");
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

std::string modulePathOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    char real[PATH_MAX];
    // The loader reports the name as it was loaded, which may be relative.
    return realpath(info.dli_fname, real) ? std::string(real) : std::string(info.dli_fname);
}

}  // namespace automation
