// Reading the files the control is given (pictures, converted frames, firmware images): one way to
// turn a name into a path, open it without blocking and read it whole.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/types.h"

namespace jbx::files {

// A file descriptor that closes itself.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The file system's form of a name. A name with an embedded NUL would name another file than the one
// the caller meant (and judged by its extension), so it names none.
inline std::optional<std::string> NativePath(std::u16string_view name) {
    if (name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    return automation::utf16ToUtf8(name);
}

// Opens for reading without waiting on a FIFO that has no writer; errno tells why when it fails.
inline int OpenForReading(std::u16string_view name) {
    const auto native = NativePath(name);
    if (!native) {
        errno = ENOENT;
        return -1;
    }
    return ::open(native->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// The size of an open regular file; nothing for folders, devices and FIFOs.
inline std::optional<off_t> RegularFileSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_size;
}

// Reads until `count` bytes or the end of the file; -1 on a read error.
inline ssize_t ReadUpTo(int fd, uint8_t* into, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, into + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace jbx::files
