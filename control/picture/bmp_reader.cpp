#include "picture/bmp_reader.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "picture/frame_layout.h"
#include "picture/pixel_rows.h"

namespace jbx::picture::bmp {

namespace {

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kOld = 12, kWin = 40, kOs2 = 64, kWin4 = 108, kWin5 = 124;
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// The fast reader keeps to pictures whose decoded size is far below what the generic reader allows.
constexpr uint64_t kFastPixels = 16u << 20;

uint32_t U16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

bool RunLengthComplete(const Header& h, const uint8_t* bytes, size_t size) {
    const int64_t rows = h.height < 0 ? -h.height : h.height;
    const bool rle8 = h.compression == kRle8;
    uint64_t p = h.dataStart;
    int64_t y = 0;
    auto take = [&](uint64_t count) {
        if (p + count > size) return false;
        p += count;
        return true;
    };
    while (y < rows) {
        if (!take(1)) return false;
        const uint8_t count = bytes[p - 1];
        if (count != 0) {  // a run of one index (RLE8) or two alternating (RLE4)
            if (!take(1)) return false;
            continue;
        }
        if (!take(1)) return false;
        const uint8_t code = bytes[p - 1];
        if (code == 1) return true;  // end of the picture
        if (code == 0) {             // end of a row
            ++y;
        } else if (code == 2) {      // a jump; the reader holds it inside the picture
            if (!take(2)) return false;
            y = std::min<int64_t>(y + bytes[p - 1], rows - 1);
        } else {                     // that many indices as they stand, padded to a 16-bit word
            const uint64_t data = rle8 ? code : (code + 1u) / 2;
            if (!take(data)) return false;
            p += data & 1;
        }
    }
    return true;
}

// The file's rows held in a small window that moves forward through the file.
struct Window {
    int fd = -1;
    uint64_t dataStart = 0;
    std::vector<uint32_t>* buffer = nullptr;
    int rowsPerLoad = 1;
    int first = 0;
    int count = 0;
    bool failed = false;  // a read came up short or failed: the file is not what fstat said
};

// Reads exactly `count` bytes at `offset`, or fails.
bool ReadAt(int fd, uint8_t* into, size_t count, uint64_t offset) {
    while (count > 0) {
        const ssize_t n = ::pread(fd, into, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

// A 24- or 32-bit picture in the file's rows, in memory or read through a window.
class Rows final : public RowSource {
public:
    Rows(const Header& h, uint64_t rowBytes, const uint8_t* data, Window* window)
        : RowSource(static_cast<int>(h.width), static_cast<int>(h.height < 0 ? -h.height : h.height), PixelOrder::Argb),
          data_(data),
          window_(window),
          rowBytes_(rowBytes),
          topDown_(h.topDown),
          bgr_(h.bitsPerPixel == 24) {}

    const uint32_t* Pixels(int y, uint32_t* scratch) const override {
        const uint8_t* row = Row(y);
        if (bgr_) {
            rows::BgrToArgb(row, width(), scratch);
            return scratch;
        }
        if (reinterpret_cast<uintptr_t>(row) % alignof(uint32_t) == 0) return reinterpret_cast<const uint32_t*>(row);
        std::memcpy(scratch, row, static_cast<size_t>(width()) * 4);
        return scratch;
    }

    // Rows are ANDed as bytes in the file's order, three-byte ones converted once.
    const uint32_t* AndOfRows(int first, int end, uint32_t* scratch, uint32_t* acc) const override {
        if (end - first == 1) return Pixels(first, scratch);
        auto* bytes = reinterpret_cast<uint8_t*>(acc);
        const int count = (bgr_ ? 3 : 4) * width();
        auto visit = [&](int i) { return topDown_ ? first + i : end - 1 - i; };
        std::memcpy(bytes, Row(visit(0)), static_cast<size_t>(count));
        for (int i = 1; i < end - first; ++i) rows::AndBytesInto(bytes, Row(visit(i)), count);
        if (!bgr_) return acc;
        rows::BgrToArgb(bytes, width(), scratch);
        return scratch;
    }

    void OnOff(int y, uint8_t* on, uint32_t* scratch) const override {
        if (bgr_) {
            rows::OnFromBgr(Row(y), width(), on);
        } else {
            rows::OnFromArgb(Pixels(y, scratch), width(), on);
        }
    }

    bool bottomUp() const override { return !topDown_; }

private:
    const uint8_t* Row(int y) const {
        const int fileRow = topDown_ ? y : height() - 1 - y;
        if (!window_) return data_ + static_cast<size_t>(fileRow) * rowBytes_;
        Window& w = *window_;
        if (fileRow < w.first || fileRow >= w.first + w.count) {
            w.first = fileRow;
            w.count = std::min(w.rowsPerLoad, height() - fileRow);
            auto* into = reinterpret_cast<uint8_t*>(w.buffer->data());
            const size_t bytes = static_cast<size_t>(w.count) * rowBytes_;
            if (!ReadAt(w.fd, into, bytes, w.dataStart + static_cast<uint64_t>(fileRow) * rowBytes_)) {
                w.failed = true;
                std::memset(into, 0, bytes);
            }
        }
        return reinterpret_cast<const uint8_t*>(w.buffer->data()) + static_cast<size_t>(fileRow - w.first) * rowBytes_;
    }

    const uint8_t* data_;
    Window* window_;
    uint64_t rowBytes_;
    bool topDown_;
    bool bgr_;
};

struct Plan {
    Header header;
    uint64_t rowBytes = 0;
};

// Whether the fast reader takes the picture: its header in the `available` bytes at hand, its rows
// within `fileSize`.
FastResult PlanFast(const uint8_t* bytes, size_t available, uint64_t fileSize, Plan& plan) {
    const auto h = ReadHeader(bytes, available);
    if (!h || h->compression != kRgb || (h->bitsPerPixel != 24 && h->bitsPerPixel != 32)) return FastResult::Declined;
    if (h->headerSize != kWin && h->headerSize != kWin4 && h->headerSize != kWin5) return FastResult::Declined;
    // Only where the file says the pixels are; a version 5 header with its reserved field set is the
    // generic reader's to judge.
    if (h->dataStart != U32(bytes + 10) ||
        (h->headerSize == kWin5 && (available < kFileHeader + kWin5 || U32(bytes + kFileHeader + 120) != 0)))
        return FastResult::Declined;
    const int64_t rows = h->height < 0 ? -h->height : h->height;
    if (h->width <= 0 || rows <= 0 || static_cast<uint64_t>(h->width) * static_cast<uint64_t>(rows) > kFastPixels)
        return FastResult::Declined;
    const uint64_t rowBytes = (static_cast<uint64_t>(h->width) * static_cast<uint64_t>(h->bitsPerPixel) + 31) / 32 * 4;
    if (h->dataStart > fileSize || rowBytes * static_cast<uint64_t>(rows) > fileSize - h->dataStart)
        return FastResult::Refused;
    plan = {*h, rowBytes};
    return FastResult::Done;
}

// Rows read per load: enough to stay well inside the second-level cache with what is made of them.
constexpr uint64_t kWindowBytes = 128 * 1024;
// Files with this many bytes of rows or more are read in bands side by side, as many as there are
// processors, up to kBands (more gain little: the copies then wait for memory).
constexpr uint64_t kBandedBytes = 4u << 20;
constexpr int kBands = 6;

}  // namespace

std::optional<Header> ReadHeader(const uint8_t* bytes, size_t size) {
    if (size < kFileHeader + 4 || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    Header h;
    const uint32_t offset = U32(bytes + 10);
    h.headerSize = U32(bytes + 14);
    const uint8_t* info = bytes + kFileHeader;
    uint32_t colours = 0;
    uint32_t planes = 0;
    if (h.headerSize == kWin || h.headerSize == kOs2 || h.headerSize == kWin4 || h.headerSize == kWin5) {
        if (size < kFileHeader + kWin) return std::nullopt;
        h.width = static_cast<int32_t>(U32(info + 4));
        h.height = static_cast<int32_t>(U32(info + 8));
        planes = U16(info + 12);
        h.bitsPerPixel = static_cast<int>(U16(info + 14));
        h.compression = U32(info + 16);
        colours = U32(info + 32);
    } else {
        // Anything else is read as the old 12-byte header with 16-bit sizes.
        if (size < kFileHeader + kOld) return std::nullopt;
        h.width = static_cast<int16_t>(U16(info + 4));
        h.height = static_cast<int16_t>(U16(info + 6));
        planes = U16(info + 8);
        h.bitsPerPixel = static_cast<int>(U16(info + 10));
    }
    const int bpp = h.bitsPerPixel;
    const uint32_t comp = h.compression;
    if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32) || planes != 1) return std::nullopt;
    if (!(comp == kRgb || (bpp == 4 && comp == kRle4) || (bpp == 8 && comp == kRle8) ||
          ((bpp == 16 || bpp == 32) && comp == kBitFields)))
        return std::nullopt;
    h.topDown = h.height < 0;

    // Colour masks, the rest of a version 4 or 5 header, then the colour table.
    uint64_t pos = kFileHeader + (h.headerSize >= kWin4 ? kWin : h.headerSize);
    if (h.headerSize >= kWin4 || (comp == kBitFields && (bpp == 16 || bpp == 32))) pos += 12;
    if (h.headerSize >= kWin4) pos += 4 + 4 + 36 + 12;
    if (h.headerSize == kWin5) pos += 16;
    if (bpp <= 8) {
        const uint64_t count = colours ? colours : 1u << bpp;
        if (count < 1 || count > 256) return std::nullopt;
        pos += count * (h.headerSize == kOld ? 3 : 4);
    }
    // A bogus offset (before the end of the headers) is passed over.
    h.dataStart = static_cast<int32_t>(offset) >= 0 && offset > pos ? offset : pos;
    return h;
}

bool Complete(const uint8_t* bytes, size_t size) {
    const auto h = ReadHeader(bytes, size);
    if (!h || h->width <= 0 || h->height == 0) return true;
    if (h->compression == kRle4 || h->compression == kRle8) return RunLengthComplete(*h, bytes, size);
    const uint64_t rows = static_cast<uint64_t>(h->height < 0 ? -h->height : h->height);
    const uint64_t rowBytes = (static_cast<uint64_t>(h->width) * static_cast<uint64_t>(h->bitsPerPixel) + 31) / 32 * 4;
    return h->dataStart <= size && rowBytes * rows <= size - h->dataStart;
}

FastResult ToFrame(const uint8_t* bytes, size_t size, uint8_t* target, bool mirror, FrameScratch& scratch) {
    Plan plan;
    const FastResult r = PlanFast(bytes, size, size, plan);
    if (r != FastResult::Done) return r;
    RenderFrame(Rows(plan.header, plan.rowBytes, bytes + plan.header.dataStart, nullptr), target, mirror, scratch);
    return FastResult::Done;
}

FastResult StreamToFrame(int fd, uint64_t fileSize, const uint8_t* head, size_t headSize, uint8_t* target, bool mirror,
                         FrameScratch& scratch) {
    Plan plan;
    const FastResult r = PlanFast(head, headSize, fileSize, plan);
    if (r != FastResult::Done) return r;
    const int rows = static_cast<int>(plan.header.height < 0 ? -plan.header.height : plan.header.height);
    const int rowsPerLoad = static_cast<int>(std::max<uint64_t>(1, kWindowBytes / plan.rowBytes));
    const size_t windowWords = (static_cast<size_t>(rowsPerLoad) * plan.rowBytes + 3) / 4;

    // A large file is read by helpers side by side, each making its own band of frame rows: reading
    // the file, not judging its pixels, is what takes the time, and the system copies it faster on
    // several processors than on one.
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int bands = plan.rowBytes * static_cast<uint64_t>(rows) >= kBandedBytes ? std::min(kBands, processors) : 1;
    if (scratch.bands.size() < static_cast<size_t>(bands)) scratch.bands.resize(static_cast<size_t>(bands));
    scratch.frame.resize(frame::kBytes);
    std::atomic<bool> failed{false};
    auto band = [&](int k) {
        FrameScratch& own = scratch.bands[static_cast<size_t>(k)];
        if (own.window.size() < windowWords) own.window.resize(windowWords);
        Window window;
        window.fd = fd;
        window.dataStart = plan.header.dataStart;
        window.buffer = &own.window;
        window.rowsPerLoad = rowsPerLoad;
        RenderFrame(Rows(plan.header, plan.rowBytes, nullptr, &window), scratch.frame.data(), mirror, own,
                    frame::kHeight * k / bands, frame::kHeight * (k + 1) / bands);
        if (window.failed) failed = true;
    };
    // What a helper throws (memory running out) is thrown here once all are done, as the caller's own
    // band would throw it.
    std::vector<std::exception_ptr> thrown(static_cast<size_t>(bands));
    auto helper = [&](int k) {
        try {
            band(k);
        } catch (...) {
            thrown[static_cast<size_t>(k)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (int k = 1; k < bands; ++k) {
        try {
            helpers.emplace_back(helper, k);
        } catch (const std::system_error&) {
            helper(k);  // no helper to be had: the band is made here
        }
    }
    helper(0);
    for (auto& h : helpers) h.join();
    for (const auto& e : thrown) {
        if (e) std::rethrow_exception(e);
    }
    if (failed) return FastResult::Refused;
    std::memcpy(target, scratch.frame.data(), frame::kBytes);
    return FastResult::Done;
}

}  // namespace jbx::picture::bmp
