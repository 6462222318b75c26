/*
 * Wraps POSIX descriptors and reads files in full or in part. readRegularFile opens through
 * openForReading, checks type and size on that same descriptor, then reads with readUpTo until the
 * end; its outcome, good or bad, travels in a FileContents, whose reason turns it into words.
 * readExactlyAt stands apart and reads at a given offset without moving the file position.
 */
#include "base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace base {

// The new descriptor must not be the one already held, since that one is closed first. The result
// of the close is dropped; close() is for callers who need it.
void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// With nothing open the answer is true.
bool UniqueFd::close() noexcept {
    // Linux frees the descriptor even when close fails, so it is never closed twice.
    return fd_ < 0 || ::close(release()) == 0;
}

UniqueFd openForReading(const char* path) noexcept {
    return UniqueFd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

ssize_t readUpTo(int fd, void* into, size_t count) noexcept {
    auto* out = static_cast<char*>(into);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, out + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        // Bytes read before the error are in the buffer, but their count is lost to the caller.
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool readExactlyAt(int fd, void* into, size_t count, uint64_t offset) noexcept {
    auto* out = static_cast<char*>(into);
    while (count > 0) {
        const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // End of file before count bytes is a failure too, and the buffer may then be partly
        // filled; a count of 0 succeeds without a read.
        if (n <= 0) return false;
        out += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

std::string FileContents::reason() const {
    switch (problem) {
    case Problem::None: return {};
    case Problem::Open:
    case Problem::Read: return std::strerror(error);
    case Problem::NotRegular: return S_ISDIR(info.st_mode) ? "a folder" : "not a regular file";
    // Leaves the switch for the sentence below, such as "5000 bytes, more than the 4096 allowed".
    case Problem::TooLarge: break;
    }
    return std::to_string(size) + " bytes, more than the " + std::to_string(limit) + " allowed";
}

FileContents readRegularFile(const std::string& path, size_t maxBytes) {
    FileContents file;
    file.limit = maxBytes;
    const UniqueFd fd = openForReading(path.c_str());
    if (!fd) {
        file.problem = FileContents::Problem::Open;
        file.error = errno;
        return file;
    }
    if (::fstat(fd.get(), &file.info) != 0) {
        file.problem = FileContents::Problem::Read;
        file.error = errno;
        return file;
    }
    if (!S_ISREG(file.info.st_mode)) {
        file.problem = FileContents::Problem::NotRegular;
        return file;
    }
    file.size = static_cast<uint64_t>(file.info.st_size);
    // Refused before the resize, so an oversized file costs no memory.
    if (file.size > maxBytes) {
        file.problem = FileContents::Problem::TooLarge;
        return file;
    }
    // Drops the bytes read so far, so a failed result never carries part of a file.
    auto failed = [&file](FileContents::Problem problem, int error) {
        file.problem = problem;
        file.error = error;
        file.bytes = {};
        return std::move(file);
    };
    file.bytes.resize(static_cast<size_t>(file.size));
    const ssize_t n = readUpTo(fd.get(), file.bytes.data(), file.bytes.size());
    if (n < 0) return failed(FileContents::Problem::Read, errno);
    // Shrinks the string when the file lost bytes after the fstat.
    file.bytes.resize(static_cast<size_t>(n));
    // A file that grew since the fstat: what follows counts as well, up to the bound.
    char more[4096];
    // Files that report size 0 yet have content, as many under /proc do, are read entirely here.
    for (;;) {
        const ssize_t m = readUpTo(fd.get(), more, sizeof more);
        if (m < 0) return failed(FileContents::Problem::Read, errno);
        if (m == 0) break;
        // With a bound of 10000, 9000 bytes held and 2000 more read, the file is refused and size
        // says 11000.
        if (file.bytes.size() + static_cast<size_t>(m) > maxBytes) {
            file.size = file.bytes.size() + static_cast<size_t>(m);
            return failed(FileContents::Problem::TooLarge, 0);
        }
        file.bytes.append(more, static_cast<size_t>(m));
    }
    file.size = file.bytes.size();
    return file;
}

}  // namespace base
