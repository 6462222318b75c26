// Feeds arbitrary files to the check every module passes before the loader sees it. The check must
// answer without crashing, give a reason whenever it refuses, and accept only a file that holds at
// least an ELF header.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "automation/registry.h"

namespace {

std::string folder;
std::string path;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "module check: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/jbx-module-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    folder = dir;
    path = folder + "/module.so";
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
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string why;
    const bool accepted = automation::checkModuleFile(path, &why);
    if (!accepted) {
        check(why.rfind(path + ": ", 0) == 0 && why.size() > path.size() + 2, "a refusal without a reason");
        return 0;
    }
    check(size >= 64 && std::memcmp(data, "\x7f" "ELF", 4) == 0, "a file without an ELF header was accepted");
    return 0;
}
