// Reading the files the control is given (pictures, converted frames, firmware images): one way to
// turn a name into a path, open it without blocking and read it whole.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/types.h"
#include "base/files.h"

namespace jbx::files {

using FileDescriptor = base::UniqueFd;
using base::readUpTo;

// The file system's form of a name. A name with an embedded NUL would name another file than the one
// the caller meant (and judged by its extension), so it names none.
inline std::optional<std::string> NativePath(std::u16string_view name) {
    if (name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    return automation::utf16ToUtf8(name);
}

// Opens for reading without waiting on a FIFO that has no writer; errno tells why when it fails.
inline FileDescriptor OpenForReading(std::u16string_view name) {
    const auto native = NativePath(name);
    if (!native) {
        errno = ENOENT;
        return FileDescriptor();
    }
    return base::openForReading(native->c_str());
}

// The size of an open regular file; nothing for folders, devices and FIFOs.
inline std::optional<off_t> RegularFileSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_size;
}

}  // namespace jbx::files
