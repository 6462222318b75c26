// Reading files safely: a descriptor that closes itself, an open that never waits on a FIFO or device,
// and a whole-file read that judges the file it opened (not a name looked at before), so that a file
// swapped between a check and the open cannot make a reader block or read something else.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace base {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept;
    // Closes now and tells whether the close succeeded (a write's last error may only show here);
    // errno says why when it did not.
    bool close() noexcept;

private:
    int fd_;
};

// Opens `path` for reading without waiting for a writer (O_NONBLOCK), and without making a terminal the
// process's own; errno says why when the result is empty.
UniqueFd openForReading(const char* path) noexcept;

// Reads until `count` bytes or the end of the file, retrying interrupted reads; -1 on a read error.
ssize_t readUpTo(int fd, void* into, size_t count) noexcept;
// Reads exactly `count` bytes at `offset`; false on a short read or an error.
bool readExactlyAt(int fd, void* into, size_t count, uint64_t offset) noexcept;

// The outcome of reading a whole regular file.
struct FileContents {
    enum class Problem {
        None,
        Open,        // it could not be opened: `error`
        NotRegular,  // a folder, FIFO, device or socket (`info` tells which)
        TooLarge,    // larger than the reader's bound (`size` as found, which may be while reading)
        Read,        // a read failed: `error`
    };
    Problem problem = Problem::None;
    int error = 0;       // errno of Open and Read
    struct stat info {};  // of the opened file (valid unless the open failed)
    uint64_t size = 0;
    size_t limit = 0;  // the bound it was read with
    std::string bytes;

    bool ok() const { return problem == Problem::None; }
    // Nothing is there (a missing file or folder on the way), as opposed to a file that cannot be read.
    bool missing() const { return problem == Problem::Open && (error == ENOENT || error == ENOTDIR); }
    // The reason in the system's words ("No such file or directory", "not a regular file", "a folder",
    // "N bytes, more than the M allowed"), without the path.
    std::string reason() const;
};

// Opens `path` without blocking, judges the opened file (fstat) and reads it whole when it is a regular
// file of at most `maxBytes`; a file that grows past the bound while it is read is refused as well.
FileContents readRegularFile(const std::string& path, size_t maxBytes);

}  // namespace base
