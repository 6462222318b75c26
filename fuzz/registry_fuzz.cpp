// Feeds arbitrary files to the class registry store. A file the store reads must save and read back to
// the same keys and values, and a second save must write the same bytes; a file it refuses must stay as
// it was, whatever is changed in the store afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "automation/registry.h"

namespace {

std::string folder;
std::string path;

std::string readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& file, const uint8_t* data, size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "registry store: %s\n", what);
        std::abort();
    }
}

// Every key with its values through the store's queries, walked from the top (iteratively: keys may nest
// deeply). Each query names a key by its whole path, so walking a deep key this way costs the square of
// its depth; the walk stops after kDumpPathBytes of paths, and the byte-for-byte round trip of the saves
// below covers the rest.
constexpr size_t kDumpPathBytes = 1 << 13;

std::string dump(const automation::RegistryStore& store) {
    std::string out;
    std::vector<std::string> pending{""};
    size_t pathBytes = 0;
    while (!pending.empty()) {
        const std::string key = pending.back();
        pending.pop_back();
        if ((pathBytes += key.size()) > kDumpPathBytes) return out + "...\n";
        out += "[" + key + "]\n";
        for (const auto& name : store.valueNames(key)) {
            auto value = store.value(key, name);
            check(value.has_value(), "a listed value cannot be read");
            out += name + "=" + *value + "\n";
        }
        for (const auto& sub : store.subkeys(key)) pending.push_back(key.empty() ? sub : key + "\\" + sub);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/jbx-registry-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    folder = dir;
    path = folder + "/classes.reg";
    // Only its owner may write it, whatever the umask: the store and the check refuse anything else.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0644) != 0) std::abort();
    ::close(fd);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeAll(path, data, size);
    automation::RegistryStore store(path);
    if (!store.ok()) {
        check(!store.error().empty(), "a refused file without a reason");
        store.setValue("CLSID\\{X}", "", "v");
        check(!store.save(), "a refused file was saved over");
        check(readAll(path) == std::string(reinterpret_cast<const char*>(data), size), "a refused file changed");
        return 0;
    }
    const std::string before = dump(store);
    if (!store.save()) {
        // Only a store that would outgrow the limits a file is read with may be refused.
        check(store.saveError().find("more than") != std::string::npos ||
                  store.saveError().find("too many keys") != std::string::npos,
              "a file that was read cannot be saved");
        return 0;
    }
    const std::string saved = readAll(path);
    automation::RegistryStore reread(path);
    check(reread.ok(), "a saved file cannot be read back");
    check(dump(reread) == before, "keys or values changed in a save and reload");
    check(reread.save(), "a reread file cannot be saved");
    check(readAll(path) == saved, "a second save wrote other bytes");
    return 0;
}
