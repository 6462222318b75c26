// The class registry: a store of keys and named values kept in one file, in place of the system
// registry's class root. Its path is the setting JBX_CLASS_REGISTRY; without it the store lives in
// $XDG_DATA_HOME/jbx4700/classes.reg (or ~/.local/share/jbx4700/classes.reg).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/types.h"

namespace automation {

// Keys are paths with "\" between their parts ("CLSID\{...}\InprocServer32"), compared without regard
// to letter case, as the system registry compares them. The value name "" is a key's default value.
// Setting a value creates the key and every key above it.
//
// The file is plain text, one "[key]" line followed by that key's values, each on a line of its own:
//     [CLSID\{3F5D1418-3DE0-437A-A834-28E5314D326E}\InprocServer32]
//     @="/opt/jbx/lib/JBX_Ctrl.so"
//     "ThreadingModel"="Apartment"
// A key without values is written only when no key below it is (reading a key creates every key above
// it). "@" is the default value; names and values are quoted with \\ \" \n \r \t and \xHH escapes; lines
// starting with ";" are comments. A file that cannot be read or parsed leaves the store failed: it
// answers from what it holds (nothing) and refuses to save, so a damaged file is never overwritten.
// Only a regular file is read, opened without blocking and at most kMaxRegistryBytes long; anything
// else in its place (a FIFO, a device, a folder, a larger file) fails the store with the reason. Since the
// store names code that is loaded and run, a file writable by its group or by others, or owned by another
// user than the caller or root, fails it as well (the reason names the owner and the mode). A real
// registry holds a few dozen keys in a few kilobytes; the limits lie far above that and bound what a
// hostile file costs (a save writes every key with its whole path, so what is saved can be read back).
constexpr size_t kMaxRegistryBytes = size_t(4) << 20;
constexpr size_t kMaxRegistryKeys = 65536;
constexpr size_t kMaxRegistryKeyBytes = size_t(2) << 20;  // all key paths together
class RegistryStore {
public:
    // Reads the file at `path` (a missing file is an empty store).
    explicit RegistryStore(std::string path);
    // Honours the JBX_CLASS_REGISTRY setting; a relative setting is taken from the current folder and
    // given back absolute, so that what is shown is the file that is used.
    static std::string defaultPath();

    const std::string& path() const { return path_; }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }  // why the file could not be read, or ""
    const std::string& saveError() const { return saveError_; }  // why the last save() failed, or ""

    // False for a malformed key: empty, empty parts ("a\\b", a leading or trailing "\"), control characters,
    // a part longer than 255 bytes or more than 512 levels.
    bool setValue(const std::string& key, const std::string& name, const std::string& value);
    bool createKey(const std::string& key);
    std::optional<std::string> value(const std::string& key, const std::string& name = "") const;
    bool keyExists(const std::string& key) const;
    bool deleteValue(const std::string& key, const std::string& name);
    // Removes the key and everything below it; false when it did not exist.
    bool deleteTree(const std::string& key);
    // Names of the keys directly below `key` ("" for the top), as first written.
    std::vector<std::string> subkeys(const std::string& key) const;
    std::vector<std::string> valueNames(const std::string& key) const;

    // Writes the store back to its file (atomically: a temporary file renamed over the old one), creating
    // the file's folder when missing. False when the store failed to load, the file cannot be written,
    // or it would break the limits above (what is saved can always be read back).
    bool save() const;

private:
    // The keys as a tree of parts, so that a key costs its own length to add or find, however deep.
    struct Key {
        std::string name;  // its own part, as first written
        size_t pathBytes = 0;  // the length of its whole path
        std::map<std::string, std::pair<std::string, std::string>> values;  // folded name -> (name, value)
        std::map<std::string, std::unique_ptr<Key>, std::less<>> children;   // folded part -> key
    };
    std::string path_;
    std::string error_;
    mutable std::string saveError_;
    Key root_;              // above every key; not a key itself
    size_t keyCount_ = 0;
    size_t keyBytes_ = 0;  // the lengths of all key paths together

    void load();
    void clearKeys();
    Key* ensureKey(const std::string& key);
    const Key* find(const std::string& key) const;
    Key* find(const std::string& key) { return const_cast<Key*>(std::as_const(*this).find(key)); }
    bool withinLimits() const { return keyCount_ <= kMaxRegistryKeys && keyBytes_ <= kMaxRegistryKeyBytes; }
};

// Registration helpers for module self-registration. Each opens the default store, changes it and
// saves it; a store that cannot be written gives the failure code named, and lastRegistryError() why.

// Writes TypeLib\{libid}\<major>.<minor> with the library's help string, "0\linux" = the module path,
// FLAGS and HELPDIR, and Interface\{iid} entries for its interfaces. Fails with TYPE_E_REGISTRYACCESS.
HRESULT RegisterTypeLib(const TypeLibDesc& library, const std::string& modulePath);
// Removes TypeLib\{libid}\<major>.<minor>, or the whole TypeLib\{libid} when the version is 0.0,
// and the interface entries it wrote. Fails with TYPE_E_REGISTRYACCESS when nothing is registered.
HRESULT UnRegisterTypeLib(const Guid& libid, uint16_t major, uint16_t minor, LCID lcid);

struct ClassRegistration {
    Guid clsid;
    std::string progId;
    std::string typeName;        // default value of CLSID\{clsid} and of the ProgID key
    std::string modulePath;      // InprocServer32
    std::string threadingModel;  // "Apartment"
    bool isControl = false;      // writes the Control, Insertable-free control keys below
    uint32_t miscStatus = 0;     // MiscStatus (controls)
    int toolboxBitmap = 0;       // ToolboxBitmap32 "<module>, <n>" (controls; 0 = none)
    std::optional<Guid> typeLib;
    std::string typeLibVersion;  // "1.4"
};

// Writes CLSID\{clsid} (InprocServer32, ThreadingModel, ProgID, and for a control Control, MiscStatus,
// ToolboxBitmap32, TypeLib, Version) and ProgID\CLSID. Fails with REGDB_E_WRITEREGDB.
HRESULT RegisterClass(const ClassRegistration& reg);
// Removes the class key and its programmatic identifier. Fails with REGDB_E_WRITEREGDB when the
// store cannot be written; a class that is not registered is no failure.
HRESULT UnregisterClass(const Guid& clsid, const std::string& progId);

// Creation (in place of the runtime's class lookup). A store that cannot be read answers
// REGDB_E_READREGDB.
HRESULT CLSIDFromProgID(const std::string& progId, Guid* clsid);
HRESULT CLSIDFromString(const std::string& text, Guid* clsid);  // "{...}" or a ProgID
// Looks the class up in the store, loads its module (kept loaded while objects live), asks
// DllGetClassObject for the factory and creates the object. REGDB_E_CLASSNOTREG for an unknown
// class, CO_E_DLLNOTFOUND when the module cannot be loaded (its registered path must be absolute, so
// that what loads never depends on the current folder, and it must pass checkModuleFile),
// CO_E_ERRORINDLL when it lacks the export.
HRESULT CoGetClassObject(const Guid& clsid, const Guid& iid, void** factory);
HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** object);
// Unloads modules whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
// Why the last failing registration helper, class lookup, creation or module load on this thread failed,
// for the user: the file and line of a damaged store, the system's reason a store cannot be written, the
// registry consulted for a class that is not in it and how to register it, the reason a module was
// refused or the loader's message. "" after a call that succeeded or gave no reason.
std::string lastRegistryError();

// Whether `path` may be handed to the loader: a regular file (opened without blocking, so a FIFO is
// refused rather than waited on), writable by its owner alone and owned by the caller or root, holding
// a 64-bit ELF image of this machine's byte order whose size
// covers its program headers and every segment they name. A module cut short would otherwise fault
// inside the loader. False with the reason in `why`.
bool checkModuleFile(const std::string& path, std::string* why);
// checkModuleFile, then dlopen (RTLD_NOW | RTLD_LOCAL); nullptr with the reason in `why`.
void* loadModule(const std::string& path, std::string* why);

// The four exports of an in-process server, as their C signatures.
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetClassObjectFn = HRESULT (*)(const Guid* clsid, const Guid* iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();

// The path of the loaded module that contains `address` (for self-registration).
std::string modulePathOf(const void* address);

}  // namespace automation
