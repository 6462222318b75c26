// The class registry store (a text file) and the registration helpers built on it.
#include "automation/registry.h"
#include "last_error.h"
#include "quote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

namespace automation {

namespace {

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The system registry's limits: 255 a part, 512 levels. They also bound what a hostile file costs, since
// every key above a key is kept with its whole path (a 64 KB line of one-letter parts took gigabytes).
constexpr size_t kMaxKeyPart = 255;
constexpr size_t kMaxKeyDepth = 512;

bool validKey(std::string_view key) {
    if (key.empty() || key.back() == '\\') return false;
    size_t depth = 1, part = 0;
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7F) return false;
        if (c != '\\') {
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
            if (pos + 2 > line.size()) return false;
            int hi = detail::hexDigit(line[pos]), lo = detail::hexDigit(line[pos + 1]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi << 4 | lo);
            pos += 2;
            break;
        }
        default: return false;
        }
    }
    return false;  // no closing quote
}

}  // namespace

// ---- the store ----

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) { load(); }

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
    return ec ? path : absolute.lexically_normal().string();
}

void RegistryStore::load() {
    // Non-blocking, so that a FIFO or a device in the registry's place cannot hang the host; only a
    // regular file of a bounded size is read at all.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A store that was never written is empty; anything else we must not overwrite blindly.
        if (errno == ENOENT || errno == ENOTDIR) return;
        error_ = path_ + ": " + std::strerror(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error_ = path_ + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        error_ = path_ + ": not a regular file";
        ::close(fd);
        return;
    }
    auto tooLarge = [&](long long size) {
        error_ = path_ + ": the file is " + std::to_string(size) + " bytes; a class registry holds at most " +
                 std::to_string(kMaxRegistryBytes) + " bytes";
    };
    if (static_cast<unsigned long long>(info.st_size) > kMaxRegistryBytes) {
        tooLarge(static_cast<long long>(info.st_size));
        ::close(fd);
        return;
    }
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = path_ + ": " + std::strerror(errno);
            ::close(fd);
            return;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
        if (content.size() > kMaxRegistryBytes) {  // it grew while being read
            tooLarge(static_cast<long long>(content.size()));
            ::close(fd);
            return;
        }
    }
    ::close(fd);
    std::istringstream in(content);
    std::string line;
    Key* current = nullptr;
    int number = 0;
    auto fail = [&](const char* why) {
        error_ = path_ + ":" + std::to_string(number) + ": " + why;
        keys_.clear();
        keyBytes_ = 0;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return fail("key line without closing ']'");
            const std::string key = line.substr(1, line.size() - 2);
            if (!validKey(key)) return fail("malformed key");
            current = ensureKey(key);
            if (!withinLimits()) return fail("too many keys, or keys nested too deeply, for a class registry");
            continue;
        }
        if (!current) return fail("value before the first key");
        size_t pos = 0;
        std::string name, value;
        if (line[0] == '@') {
            pos = 1;
        } else if (!unquote(line, pos, name)) {
            return fail("malformed value name");
        }
        if (pos >= line.size() || line[pos] != '=') return fail("expected '=' after the value name");
        ++pos;
        if (!unquote(line, pos, value)) return fail("malformed value");
        if (pos != line.size()) return fail("text after the value");
        current->values[fold(name)] = {name, value};
    }
}

RegistryStore::Key* RegistryStore::ensureKey(const std::string& key) {
    // Every key above the new one exists as well, as in the system registry.
    Key* k = nullptr;
    size_t end = 0;
    do {
        end = key.find('\\', end + (end ? 1 : 0));
        const std::string part = key.substr(0, end);
        auto [it, inserted] = keys_.try_emplace(fold(part));
        if (inserted) {
            it->second.name = part;
            keyBytes_ += part.size();
        }
        k = &it->second;
    } while (end != std::string::npos);
    return k;
}

bool RegistryStore::setValue(const std::string& key, const std::string& name, const std::string& value) {
    if (!validKey(key)) return false;
    Key* k = ensureKey(key);
    auto& slot = k->values[fold(name)];
    if (slot.first.empty()) slot.first = name;
    slot.second = value;
    return true;
}

bool RegistryStore::createKey(const std::string& key) {
    if (!validKey(key)) return false;
    ensureKey(key);
    return true;
}

std::optional<std::string> RegistryStore::value(const std::string& key, const std::string& name) const {
    auto it = keys_.find(fold(key));
    if (it == keys_.end()) return std::nullopt;
    auto v = it->second.values.find(fold(name));
    if (v == it->second.values.end()) return std::nullopt;
    return v->second.second;
}

bool RegistryStore::keyExists(const std::string& key) const { return keys_.count(fold(key)) > 0; }

bool RegistryStore::deleteValue(const std::string& key, const std::string& name) {
    auto it = keys_.find(fold(key));
    if (it == keys_.end()) return false;
    return it->second.values.erase(fold(name)) > 0;
}

bool RegistryStore::deleteTree(const std::string& key) {
    const std::string folded = fold(key);
    auto it = keys_.find(folded);
    if (it == keys_.end()) return false;
    const std::string below = folded + "\\";
    keyBytes_ -= it->first.size();
    it = keys_.erase(it);
    // Keys below sort after the key itself but may be interleaved with siblings such as "key-2".
    while (it != keys_.end() && it->first.compare(0, folded.size(), folded) == 0) {
        if (it->first.compare(0, below.size(), below) == 0) {
            keyBytes_ -= it->first.size();
            it = keys_.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

std::vector<std::string> RegistryStore::subkeys(const std::string& key) const {
    std::vector<std::string> names;
    const std::string prefix = key.empty() ? std::string() : fold(key) + "\\";
    for (auto it = keys_.lower_bound(prefix); it != keys_.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        const std::string rest = it->first.substr(prefix.size());
        if (rest.empty() || rest.find('\\') != std::string::npos) continue;
        names.push_back(it->second.name.substr(prefix.size()));
    }
    return names;
}

std::vector<std::string> RegistryStore::valueNames(const std::string& key) const {
    std::vector<std::string> names;
    auto it = keys_.find(fold(key));
    if (it == keys_.end()) return names;
    for (const auto& [folded, nv] : it->second.values) names.push_back(nv.first);
    return names;
}

bool RegistryStore::save() const {
    saveError_.clear();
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
    for (const auto& [folded, key] : keys_) {
        out << '[' << key.name << "]\n";
        for (const auto& [vname, nv] : key.values)
            out << (nv.first.empty() ? std::string("@") : quote(nv.first)) << '=' << quote(nv.second) << '\n';
    }
    const std::string text = out.str();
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
    std::string temp = path_ + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return failed(temp, errno);
    int error = 0;
    if (::fchmod(fd, 0644) != 0) error = errno;
    for (size_t done = 0; !error && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so a crash leaves either the old file or the whole new one.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return failed(temp, error);
    }
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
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

bool saved(const RegistryStore& store) {
    if (store.save()) return true;
    detail::setLastError(store.saveError());
    return false;
}

std::string versionText(uint16_t major, uint16_t minor) { return std::to_string(major) + "." + std::to_string(minor); }

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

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
    const bool everyVersion = major == 0 && minor == 0;
    const std::string version = versionText(major, minor);
    const std::string versionKey = libKey + "\\" + version;
    if (!store.keyExists(everyVersion ? libKey : versionKey)) {
        detail::setLastError("type library " + id + (everyVersion ? "" : " version " + version) +
                             " is not registered in " + store.path());
        return TYPE_E_REGISTRYACCESS;
    }

    store.deleteTree(everyVersion ? libKey : versionKey);
    if (!everyVersion && store.subkeys(libKey).empty()) store.deleteTree(libKey);
    // The interface entries this library wrote (of the removed versions).
    for (const auto& iface : store.subkeys("Interface")) {
        const std::string key = "Interface\\" + iface + "\\TypeLib";
        auto owner = store.value(key);
        if (!owner || fold(*owner) != fold(id)) continue;
        if (!everyVersion && store.value(key, "Version") != version) continue;
        store.deleteTree("Interface\\" + iface);
    }
    if (store.subkeys("Interface").empty()) store.deleteTree("Interface");
    if (store.subkeys("TypeLib").empty()) store.deleteTree("TypeLib");
    return saved(store) ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT RegisterClass(const ClassRegistration& reg) {
    detail::clearLastError();
    if (reg.modulePath.empty() || reg.progId.find('\\') != std::string::npos) return E_INVALIDARG;
    std::lock_guard lock(storeMutex());
    RegistryStore store(RegistryStore::defaultPath());
    if (!usable(store)) return REGDB_E_WRITEREGDB;
    const std::string clsid = reg.clsid.toString();
    const std::string key = "CLSID\\" + clsid;
    bool good = store.setValue(key, "", reg.typeName) && store.setValue(key + "\\InprocServer32", "", reg.modulePath);
    if (!reg.threadingModel.empty())
        good = good && store.setValue(key + "\\InprocServer32", "ThreadingModel", reg.threadingModel);
    if (!reg.progId.empty())
        good = good && store.setValue(key + "\\ProgID", "", reg.progId) && store.setValue(reg.progId, "", reg.typeName) &&
               store.setValue(reg.progId + "\\CLSID", "", clsid);
    if (reg.isControl) {
        good = good && store.createKey(key + "\\Control") &&
               store.setValue(key + "\\MiscStatus", "", std::to_string(reg.miscStatus));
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
    if (!progId.empty() && progId.find('\\') == std::string::npos) changed = store.deleteTree(progId) || changed;
    if (store.keyExists("CLSID") && store.subkeys("CLSID").empty()) store.deleteTree("CLSID");
    if (!changed) return S_OK;  // nothing was registered: no failure, and no need to write
    return saved(store) ? S_OK : REGDB_E_WRITEREGDB;
}

namespace {

thread_local std::string lastError;

}  // namespace

void detail::setLastError(std::string why) { lastError = std::move(why); }

std::string lastRegistryError() { return lastError; }

std::string detail::notRegisteredText(const std::string& what, const RegistryStore& store) {
    struct stat info {};
    const bool exists = ::stat(store.path().c_str(), &info) == 0;
    return what + " is not registered in the class registry " + store.path() +
           (exists ? "" : ", which does not exist") +
           "; register its module with \"jbx-regsvr <module.so>\" (the setting JBX_CLASS_REGISTRY names the "
           "registry)";
}

HRESULT CLSIDFromProgID(const std::string& progId, Guid* clsid) {
    detail::clearLastError();
    if (!clsid) return E_POINTER;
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
    if (!text.empty() && text.front() == '{') {
        detail::clearLastError();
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
