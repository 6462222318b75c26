// The class registry store (a text file) and the registration helpers built on it.
#include "automation/registry.h"
#include "last_error.h"
#include "quote.h"

#include "base/files.h"
#include "base/text.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

namespace automation {

namespace {

// Keeps the class registry as a tree of keys in memory, read from a text file when a store is
// constructed and written back only by save. Key and value names are looked up in lower case,
// while the spelling first written is kept for output. The registration helpers each take the
// process-wide mutex, load a fresh store, edit it and save once at the end, so a failed edit
// leaves the file untouched. The lookups only load and read. Reasons for failure go to a
// per-thread text that lastRegistryError returns.
std::string fold(std::string_view s) { return base::asciiLowerCopy(s); }

// The system registry's limits: 255 a part, 512 levels.
constexpr size_t kMaxKeyPart = 255;
// Depth counts parts, not separators: a key of 512 parts has 511 backslashes and still passes.
constexpr size_t kMaxKeyDepth = 512;

// Key names go into the file unescaped between brackets, so a control character such as a newline
// would break the line format; it is refused here. Load and every call that creates a key pass
// through this check.
bool validKey(std::string_view key) {
    // A trailing backslash would leave an empty last part, which the loop cannot notice because it
    // tests a part only when a separator follows.
    if (key.empty() || key.back() == '\\') return false;
    size_t depth = 1, part = 0;
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7F) return false;
        if (c != '\\') {
            // Lengths are bytes, not characters: the 256th byte of a part is refused.
            if (++part > kMaxKeyPart) return false;
        } else if (part == 0 || ++depth > kMaxKeyDepth) {
            return false;  // an empty part, or too deep
        } else {
            part = 0;
        }
    }
    return true;
}

using detail::quote;

// Reads a quoted string at `pos`; advances past its closing quote.
bool unquote(std::string_view line, size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) return false;
        char e = line[pos++];
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // Both hex digits must be inside the line before either is read. "\x1F" gives 1 << 4 |
            // 15, the byte 31.
            if (pos + 2 > line.size()) return false;
            int hi = detail::hexDigit(line[pos]), lo = detail::hexDigit(line[pos + 1]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi << 4 | lo);
            pos += 2;
            break;
        }
        // An unknown escape makes the whole string malformed rather than being passed through, so
        // a damaged file is reported instead of read differently from how it was written.
        default: return false;
        }
    }
    return false;  // no closing quote
}

}  // namespace

// ---- the store ----

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) { load(); }

// The first usable setting wins: JBX_CLASS_REGISTRY, then XDG_DATA_HOME, then HOME, then the
// current folder. An empty variable counts as unset, and XDG_DATA_HOME counts only when absolute.
// With only HOME=/home/u the result is /home/u/.local/share/jbx4700/classes.reg.
std::string RegistryStore::defaultPath() {
    std::string path;
    if (const char* p = std::getenv("JBX_CLASS_REGISTRY"); p && *p) {
        path = p;
    } else if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') {
        path = std::string(d) + "/jbx4700/classes.reg";
    } else {
        const char* home = std::getenv("HOME");
        path = std::string(home && *home ? home : ".") + "/.local/share/jbx4700/classes.reg";
    }
    if (path.front() == '/') return path;
    // A relative path names a file in the current folder; it is given back as that file.
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    // If the current folder cannot be determined, the relative path is returned as it is.
    return ec ? path : absolute.lexically_normal().string();
}

// Ends in one of three states: keys read, an empty store because no file exists, or an error in
// error_ with no keys. The last state makes save refuse, so a file that could not be understood is
// not replaced by an empty one.
void RegistryStore::load() {
    // Non-blocking, so that a FIFO or a device in the registry's place cannot hang the host; only a
    // regular file of a bounded size is read at all, judged as it was opened.
    base::FileContents file = base::readRegularFile(path_, kMaxRegistryBytes);
    if (file.missing()) return;  // a store that was never written is empty
    switch (file.problem) {
    case base::FileContents::Problem::None: break;
    case base::FileContents::Problem::NotRegular: error_ = path_ + ": not a regular file"; return;
    case base::FileContents::Problem::TooLarge:
        error_ = path_ + ": the file is " + std::to_string(file.size) + " bytes; a class registry holds at most " +
                 std::to_string(kMaxRegistryBytes) + " bytes";
        return;
    default: error_ = path_ + ": " + file.reason(); return;  // anything else we must not overwrite blindly
    }
    // The registry names modules whose code will be run, so its owner and mode are judged before
    // any line is parsed.
    if (std::string why = detail::untrustedReason(file.info); !why.empty()) {
        error_ = path_ + ": " + why;
        return;
    }
    const std::string_view content = file.bytes;
    // Values belong to the last key line read. The pointer stays good while further keys are
    // added, because each Key is allocated on its own and the maps hold only pointers to them.
    Key* current = nullptr;
    int number = 0;
    // Drops everything read so far, so nobody works with the first half of a damaged registry. The
    // line number counts from 1 and includes blank and comment lines.
    auto fail = [&](const char* why) {
        error_ = path_ + ":" + std::to_string(number) + ": " + why;
        clearKeys();
    };
    for (size_t start = 0; start < content.size();) {
        const size_t newline = content.find('\n', start);
        const size_t end = newline == std::string_view::npos ? content.size() : newline;
        std::string_view line = content.substr(start, end - start);
        // Without a final newline `end` is the content's size, so this steps past it and ends the
        // loop after the last line is handled.
        start = end + 1;
        ++number;
        // Accepts files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Only the last character closes the key, so a ']' inside a key name is kept: "[a]b]"
            // names the key "a]b".
            if (line.back() != ']') return fail("key line without closing ']'");
            const std::string key(line.substr(1, line.size() - 2));
            if (!validKey(key)) return fail("malformed key");
            current = ensureKey(key);
            // Tested after each key line because one line can create many keys, one for each
            // missing level above it. Stopping here keeps a hostile-sized tree from growing to the
            // end of the file.
            if (!withinLimits()) return fail("too many keys, or keys nested too deeply, for a class registry");
            continue;
        }
        if (!current) return fail("value before the first key");
        size_t pos = 0;
        std::string name, value;
        // '@' leaves the name empty, which is how the default value is stored in the map.
        if (line[0] == '@') {
            pos = 1;
        } else if (!unquote(line, pos, name)) {
            return fail("malformed value name");
        }
        if (pos >= line.size() || line[pos] != '=') return fail("expected '=' after the value name");
        ++pos;
        if (!unquote(line, pos, value)) return fail("malformed value");
        if (pos != line.size()) return fail("text after the value");
        // A name repeated under the same key takes the later line's value and spelling. A repeated
        // key line adds to the existing key.
        current->values[fold(name)] = {name, value};
    }
}

// The totals must go back to zero together with the tree, since ensureKey and deleteTree only
// adjust them by differences.
void RegistryStore::clearKeys() {
    root_.children.clear();
    keyCount_ = 0;
    keyBytes_ = 0;
}

// Walks one part at a time from the root. An empty key gives null rather than the root, so the
// root itself can hold no values through this interface; callers that mean the top level handle
// the empty key themselves.
const RegistryStore::Key* RegistryStore::find(const std::string& key) const {
    if (key.empty()) return nullptr;
    const std::string folded = fold(key);
    const Key* k = &root_;
    for (size_t start = 0;;) {
        // With no further backslash, find returns npos and min turns it into the end of the
        // string, which marks the last part.
        const size_t end = std::min(folded.find('\\', start), folded.size());
        const auto it = k->children.find(std::string_view(folded).substr(start, end - start));
        if (it == k->children.end()) return nullptr;
        k = it->second.get();
        if (end == folded.size()) return k;
        start = end + 1;
    }
}

// Returns the key, creating each missing level. It does not check the name, so callers must run
// validKey first.
RegistryStore::Key* RegistryStore::ensureKey(const std::string& key) {
    // Every key above the new one exists as well, as in the system registry.
    const std::string folded = fold(key);
    Key* k = &root_;
    for (size_t start = 0;;) {
        const size_t end = std::min(folded.find('\\', start), folded.size());
        const std::string_view part = std::string_view(folded).substr(start, end - start);
        auto it = k->children.find(part);
        if (it == k->children.end()) {
            auto child = std::make_unique<Key>();
            // Offsets found in the folded text are used on the original, which works because ASCII
            // lowering keeps every byte in its place.
            child->name = key.substr(start, end - start);
            // Length of the full path down to this key. For "TypeLib\1.0" the upper key gets 7 and
            // the lower 11, adding 18 to keyBytes_. deleteTree subtracts the same number, and save
            // uses it to cut its path back.
            child->pathBytes = end;
            ++keyCount_;
            keyBytes_ += end;
            it = k->children.emplace(std::string(part), std::move(child)).first;
        }
        k = it->second.get();
        if (end == folded.size()) return k;
        start = end + 1;
    }
}

// Changes memory only; nothing reaches the file until save, which also applies the size limits.
// False means the key is malformed, and then nothing was created.
bool RegistryStore::setValue(const std::string& key, const std::string& name, const std::string& value) {
    if (!validKey(key)) return false;
    Key* k = ensureKey(key);
    auto& slot = k->values[fold(name)];
    // An existing value keeps the spelling it was first written with; only its text changes. For
    // the default value the name stays empty.
    if (slot.first.empty()) slot.first = name;
    slot.second = value;
    return true;
}

bool RegistryStore::createKey(const std::string& key) {
    if (!validKey(key)) return false;
    ensureKey(key);
    return true;
}

// Empty optional for a missing key as well as a missing value, while a value stored as empty text
// comes back as "".
std::optional<std::string> RegistryStore::value(const std::string& key, const std::string& name) const {
    const Key* k = find(key);
    if (!k) return std::nullopt;
    auto v = k->values.find(fold(name));
    if (v == k->values.end()) return std::nullopt;
    return v->second.second;
}

bool RegistryStore::keyExists(const std::string& key) const { return find(key) != nullptr; }

bool RegistryStore::deleteValue(const std::string& key, const std::string& name) {
    Key* k = find(key);
    return k && k->values.erase(fold(name)) > 0;
}

// Removes the key and all below it but leaves the keys above, even if they are now empty; the
// helpers below tidy those up themselves. False means there was nothing to remove.
bool RegistryStore::deleteTree(const std::string& key) {
    const size_t slash = key.rfind('\\');
    // The node must be erased from its parent's map, so the parent is looked up: the root for a
    // key without a backslash, otherwise everything before the last one.
    Key* parent = slash == std::string::npos ? &root_ : find(key.substr(0, slash));
    if (!parent) return false;
    const auto it = parent->children.find(fold(key.substr(slash == std::string::npos ? 0 : slash + 1)));
    if (it == parent->children.end()) return false;
    // What goes leaves the counts (walked without recursion: keys may nest deeply).
    std::vector<const Key*> pending{it->second.get()};
    while (!pending.empty()) {
        const Key* k = pending.back();
        pending.pop_back();
        --keyCount_;
        keyBytes_ -= k->pathBytes;
        for (const auto& [folded, child] : k->children) pending.push_back(child.get());
    }
    // Comes after the count, because the walk holds plain pointers into the subtree that this
    // frees.
    parent->children.erase(it);
    return true;
}

std::vector<std::string> RegistryStore::subkeys(const std::string& key) const {
    std::vector<std::string> names;
    // An empty key lists the top-level keys here, unlike in find. A missing key gives an empty
    // list, so a caller cannot tell it from a key without children.
    const Key* k = key.empty() ? &root_ : find(key);
    if (!k) return names;
    for (const auto& [folded, child] : k->children) names.push_back(child->name);
    return names;
}

std::vector<std::string> RegistryStore::valueNames(const std::string& key) const {
    std::vector<std::string> names;
    const Key* k = find(key);
    if (!k) return names;
    // The default value appears in the list as an empty name.
    for (const auto& [folded, nv] : k->values) names.push_back(nv.first);
    return names;
}

bool RegistryStore::save() const {
    saveError_.clear();
    // Refuses a store whose load failed, since writing it would replace the user's file with only
    // the keys added since.
    if (!ok()) {
        saveError_ = error_ + " (the file is left as it is)";
        return false;
    }
    if (!withinLimits()) {
        saveError_ = path_ + ": too many keys, or keys nested too deeply, for a class registry";
        return false;
    }
    std::ostringstream out;
    out << "; Class registry: [key] lines, then \"name\"=\"value\" lines; @ is a key's default value.\n";
    // Every key from the top, each before the keys below it; walked without recursion, since keys may
    // nest deeply. `path` is the current key's path as first written.
    struct Step {
        const Key* key;
        decltype(Key::children)::const_iterator next;
    };
    std::vector<Step> stack{{&root_, root_.children.begin()}};
    std::string path;
    while (!stack.empty()) {
        Step& top = stack.back();
        if (top.next == top.key->children.end()) {
            stack.pop_back();
            // Back in the parent, the path is cut to the parent's length: after "a\b" it shrinks
            // from 3 bytes to 1. The root has no path, hence 0.
            if (!stack.empty()) path.resize(stack.size() > 1 ? stack.back().key->pathBytes : 0);
            continue;
        }
        // The iterator moves on and the child is taken before anything is pushed, because growing
        // the stack may leave `top` dangling.
        const Key* k = (top.next++)->second.get();
        if (!path.empty()) path += '\\';
        path += k->name;
        // A key with neither values nor a line of its own is implied by the keys below it (reading a key
        // creates every key above it), so a deep key is one line, not one per level.
        if (k->values.empty() && !k->children.empty()) {
            stack.push_back({k, k->children.begin()});
            continue;
        }
        out << '[' << path << "]\n";
        for (const auto& [vname, nv] : k->values)
            out << (nv.first.empty() ? std::string("@") : quote(nv.first)) << '=' << quote(nv.second) << '\n';
        // Pushed even without children: popping it on the next round is what takes its name off
        // the path.
        stack.push_back({k, k->children.begin()});
    }
    const std::string text = out.str();
    // The same limit that load reads under, so a saved registry is never too large to be opened
    // again.
    if (text.size() > kMaxRegistryBytes) {
        saveError_ = path_ + ": the registry would be " + std::to_string(text.size()) + " bytes, more than " +
                     std::to_string(kMaxRegistryBytes);
        return false;
    }
    auto failed = [&](const std::string& what, int error) {
        saveError_ = what + ": " + std::strerror(error);
        return false;
    };

    std::error_code ec;
    const std::filesystem::path target(path_);
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return failed(target.parent_path().string(), ec.value());
    }
    // The temporary file sits in the target's folder, so the rename stays within one file system
    // and can replace the target in a single step. mkstemp writes the chosen name into `temp`,
    // which the later unlink and rename use.
    std::string temp = path_ + ".XXXXXX";
    base::UniqueFd fd(::mkstemp(temp.data()));
    if (!fd) return failed(temp, errno);
    int error = 0;
    // mkstemp creates the file for its owner alone. 0644 lets other users read the registry, and
    // without write permission for group or others it passes the mode test in untrustedReason.
    if (::fchmod(fd.get(), 0644) != 0) error = errno;
    for (size_t done = 0; !error && done < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing and sets no error would otherwise loop forever, so it is
            // reported as an I/O error.
            error = n < 0 ? errno : EIO;
            break;
        }
        // A write may take only part of the text; the next round continues from here.
        done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so a crash leaves either the old file or the whole new one.
    if (!error && ::fsync(fd.get()) != 0) error = errno;
    // Closed whether or not writing went well, but the first error is the one reported.
    if (!fd.close() && !error) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return failed(temp, error);
    }
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        // Kept before unlink, which may overwrite errno.
        error = errno;
        ::unlink(temp.c_str());
        return failed(path_, error);
    }
    return true;
}

// ---- registration helpers ----

namespace {

// Registration in one process runs one change at a time; each change reads, edits and saves the store.
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}

// A store that loaded (or not) for a registration helper; the reason of a failure is kept for the user.
bool usable(const RegistryStore& store) {
    if (store.ok()) return true;
    detail::setLastError(store.error());
    return false;
}

// The caller chooses the HRESULT to return; the readable reason goes to the thread's last error.
bool saved(const RegistryStore& store) {
    if (store.save()) return true;
    detail::setLastError(store.saveError());
    return false;
}

std::string versionText(uint16_t major, uint16_t minor) { return std::to_string(major) + "." + std::to_string(minor); }

// "/opt/x/m.so" gives "/opt/x", "/m.so" gives "/", and a bare "m.so" gives ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Writes the library under its id and version, such as TypeLib\{id}\1.0, and one Interface entry
// for each interface. If any value is refused, `good` skips the remaining ones and nothing is
// saved.
HRESULT RegisterTypeLib(const TypeLibDesc& library, const std::string& modulePath) {
    detail::clearLastError();
    if (modulePath.empty()) return E_INVALIDARG;
    std::lock_guard lock(storeMutex());
    RegistryStore store(RegistryStore::defaultPath());
    if (!usable(store)) return TYPE_E_REGISTRYACCESS;
    const std::string libid = library.libid.toString();
    const std::string version = versionText(library.majorVersion, library.minorVersion);
    const std::string base = "TypeLib\\" + libid + "\\" + version;
    bool good = store.setValue(base, "", library.helpString.empty() ? library.name : library.helpString) &&
                store.setValue(base + "\\0\\linux", "", modulePath) && store.setValue(base + "\\FLAGS", "", "0") &&
                store.setValue(base + "\\HELPDIR", "", folderOf(modulePath));
    for (const auto& iface : library.interfaces) {
        const std::string key = "Interface\\" + iface.iid.toString();
        // The library id and version stored here mark who owns the entry; UnRegisterTypeLib
        // removes an interface only when they match. Registering another library with the same
        // interface takes the entry over.
        good = good && store.setValue(key, "", iface.name) && store.setValue(key + "\\TypeLib", "", libid) &&
               store.setValue(key + "\\TypeLib", "Version", version);
    }
    if (!good) return TYPE_E_REGISTRYACCESS;
    return saved(store) ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(const Guid& libid, uint16_t major, uint16_t minor, LCID) {
    detail::clearLastError();
    std::lock_guard lock(storeMutex());
    RegistryStore store(RegistryStore::defaultPath());
    if (!usable(store)) return TYPE_E_REGISTRYACCESS;
    const std::string id = libid.toString();
    const std::string libKey = "TypeLib\\" + id;
    // Version 0.0 stands for all versions of the library.
    const bool everyVersion = major == 0 && minor == 0;
    const std::string version = versionText(major, minor);
    const std::string versionKey = libKey + "\\" + version;
    // An unregistered library is an error here, while UnregisterClass treats an unregistered class
    // as success.
    if (!store.keyExists(everyVersion ? libKey : versionKey)) {
        detail::setLastError("type library " + id + (everyVersion ? "" : " version " + version) +
                             " is not registered in " + store.path());
        return TYPE_E_REGISTRYACCESS;
    }

    store.deleteTree(everyVersion ? libKey : versionKey);
    // Removing the last version leaves the library's key empty, so it goes too.
    if (!everyVersion && store.subkeys(libKey).empty()) store.deleteTree(libKey);
    // The interface entries this library wrote (of the removed versions).
    for (const auto& iface : store.subkeys("Interface")) {
        const std::string key = "Interface\\" + iface + "\\TypeLib";
        auto owner = store.value(key);
        // Compared in lower case because an id's hex digits may have been written in either case.
        // An entry without an owner is left alone.
        if (!owner || fold(*owner) != fold(id)) continue;
        // An entry with no Version value also differs from `version`, so it stays unless all
        // versions are being removed.
        if (!everyVersion && store.value(key, "Version") != version) continue;
        store.deleteTree("Interface\\" + iface);
    }
    if (store.subkeys("Interface").empty()) store.deleteTree("Interface");
    if (store.subkeys("TypeLib").empty()) store.deleteTree("TypeLib");
    return saved(store) ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT RegisterClass(const ClassRegistration& reg) {
    detail::clearLastError();
    // The programmatic name becomes a top-level key, so a backslash in it would write below some
    // other key. An empty one is allowed and means the class has none.
    if (reg.modulePath.empty() || reg.progId.find('\\') != std::string::npos) return E_INVALIDARG;
    std::lock_guard lock(storeMutex());
    RegistryStore store(RegistryStore::defaultPath());
    if (!usable(store)) return REGDB_E_WRITEREGDB;
    const std::string clsid = reg.clsid.toString();
    const std::string key = "CLSID\\" + clsid;
    // The default value of InprocServer32 is the path CoGetClassObject loads; the other entries
    // describe the class.
    bool good = store.setValue(key, "", reg.typeName) && store.setValue(key + "\\InprocServer32", "", reg.modulePath);
    if (!reg.threadingModel.empty())
        good = good && store.setValue(key + "\\InprocServer32", "ThreadingModel", reg.threadingModel);
    // The link goes both ways: the class names its programmatic name, and that name's CLSID key
    // leads back to the class, which is what CLSIDFromProgID reads.
    if (!reg.progId.empty())
        good = good && store.setValue(key + "\\ProgID", "", reg.progId) && store.setValue(reg.progId, "", reg.typeName) &&
               store.setValue(reg.progId + "\\CLSID", "", clsid);
    if (reg.isControl) {
        // Control carries no value; its existence is the mark. save still writes it, because a key
        // without children always gets its own line.
        good = good && store.createKey(key + "\\Control") &&
               store.setValue(key + "\\MiscStatus", "", std::to_string(reg.miscStatus));
        // Zero means no bitmap. Otherwise path and number are joined, as in "/opt/m.so, 101".
        if (reg.toolboxBitmap != 0)
            good = good && store.setValue(key + "\\ToolboxBitmap32", "",
                                          reg.modulePath + ", " + std::to_string(reg.toolboxBitmap));
    }
    if (reg.typeLib) good = good && store.setValue(key + "\\TypeLib", "", reg.typeLib->toString());
    if (!reg.typeLibVersion.empty()) good = good && store.setValue(key + "\\Version", "", reg.typeLibVersion);
    if (!good) return REGDB_E_WRITEREGDB;
    return saved(store) ? S_OK : REGDB_E_WRITEREGDB;
}

HRESULT UnregisterClass(const Guid& clsid, const std::string& progId) {
    detail::clearLastError();
    std::lock_guard lock(storeMutex());
    RegistryStore store(RegistryStore::defaultPath());
    if (!usable(store)) return REGDB_E_WRITEREGDB;
    bool changed = store.deleteTree("CLSID\\" + clsid.toString());
    // The delete stands before `|| changed` so that it runs even when the class key was already
    // removed. A name with a backslash is ignored, as RegisterClass never writes one.
    if (!progId.empty() && progId.find('\\') == std::string::npos) changed = store.deleteTree(progId) || changed;
    if (store.keyExists("CLSID") && store.subkeys("CLSID").empty()) store.deleteTree("CLSID");
    if (!changed) return S_OK;  // nothing was registered: no failure, and no need to write
    return saved(store) ? S_OK : REGDB_E_WRITEREGDB;
}

namespace {

// One text per thread, so a failure in one thread does not replace the reason another is about to
// read.
thread_local std::string lastError;

}  // namespace

void detail::setLastError(std::string why) { lastError = std::move(why); }

// The caller is judged by its effective user id. A file of mode 0664 owned by the caller is
// refused as writable by its group; mode 0644 gives an empty reason.
std::string detail::untrustedReason(const struct stat& info) {
    const bool ownOwner = info.st_uid == 0 || info.st_uid == ::geteuid();
    const bool group = info.st_mode & S_IWGRP, others = info.st_mode & S_IWOTH;
    if (ownOwner && !group && !others) return {};
    std::string owner = "uid " + std::to_string(info.st_uid);
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when no such user exists and then leaves `found` null, so both are
    // tested. Without an entry the message shows the bare uid.
    if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        owner = std::string(found->pw_name) + " (" + owner + ")";
    std::string why = group && others ? "writable by its group and by others"
                      : group         ? "writable by its group"
                      : others        ? "writable by others"
                                      : "owned by another user";
    if (!ownOwner && (group || others)) why += ", and owned by another user";
    return "refused: " + why + " (owner " + owner + ", mode " +
           base::formatString("%04o", static_cast<unsigned>(info.st_mode & 07777)) +
           "); code to be run is taken only from files that their owner alone can change, owned by the user "
           "who runs it or by root";
}

std::string lastRegistryError() { return lastError; }

std::string detail::notRegisteredText(const std::string& what, const RegistryStore& store) {
    struct stat info {};
    // Affects only the wording: a missing registry loads as an empty store, so the user is told
    // that the file itself is absent.
    const bool exists = ::stat(store.path().c_str(), &info) == 0;
    return what + " is not registered in the class registry " + store.path() +
           (exists ? "" : ", which does not exist") +
           "; register its module with \"jbx-regsvr <module.so>\" (the setting JBX_CLASS_REGISTRY names the "
           "registry)";
}

// Writes *clsid only on success. A missing name and a malformed stored identifier return the same
// code; the last error text tells them apart.
HRESULT CLSIDFromProgID(const std::string& progId, Guid* clsid) {
    detail::clearLastError();
    if (!clsid) return E_POINTER;
    // A backslash would turn the lookup into one for a key deeper in the tree.
    if (progId.empty() || progId.find('\\') != std::string::npos) {
        detail::setLastError(quote(progId) + " is neither a class identifier nor a programmatic name");
        return CO_E_CLASSSTRING;
    }
    RegistryStore store(RegistryStore::defaultPath());
    if (!store.ok()) {
        detail::setLastError(store.error());
        return REGDB_E_READREGDB;
    }
    auto text = store.value(progId + "\\CLSID");
    if (!text) {
        detail::setLastError(detail::notRegisteredText(quote(progId), store));
        return CO_E_CLASSSTRING;
    }
    auto g = Guid::parse(*text);
    if (!g) {
        detail::setLastError(store.path() + ": the class identifier of " + quote(progId) + " is malformed: " +
                             quote(*text));
        return CO_E_CLASSSTRING;
    }
    *clsid = *g;
    return S_OK;
}

HRESULT CLSIDFromString(const std::string& text, Guid* clsid) {
    if (!clsid) return E_POINTER;
    // An opening brace decides: such text is parsed as an identifier and never looked up as a
    // name. Everything else, empty text included, goes to CLSIDFromProgID, which clears the last
    // error itself.
    if (!text.empty() && text.front() == '{') {
        detail::clearLastError();
        // 32 hex digits, 4 hyphens and 2 braces make 38 characters; any other length is refused
        // before parsing.
        auto g = text.size() == 38 ? Guid::parse(text) : std::nullopt;
        if (!g) {
            detail::setLastError(quote(text) + " is no class identifier ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})");
            return CO_E_CLASSSTRING;
        }
        *clsid = *g;
        return S_OK;
    }
    return CLSIDFromProgID(text, clsid);
}

}  // namespace automation
