#include "diagnostics/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace diagnostics {
namespace {

std::mutex sinkMutex;
Sink installed;

}  // namespace

void say(const std::string& line) {
    Sink sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = installed;
    }
    // Outside the lock: a sink may say more, or take its time.
    if (sink)
        sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void sayf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    say(line);
}

Sink setSink(Sink sink) {
    std::lock_guard lock(sinkMutex);
    return std::exchange(installed, std::move(sink));
}

Capture::Capture() : lines_(std::make_shared<Lines>()) {
    previous_ = setSink([lines = lines_](const std::string& line) {
        std::lock_guard lock(lines->mutex);
        lines->lines.push_back(line);
    });
}

Capture::~Capture() { setSink(std::move(previous_)); }

std::vector<std::string> Capture::lines() const {
    std::lock_guard lock(lines_->mutex);
    return lines_->lines;
}

std::string Capture::text() const {
    std::string all;
    for (const std::string& line : lines()) all += line + "\n";
    return all;
}

std::vector<std::string> Capture::linesWith(std::string_view part) const {
    std::vector<std::string> found;
    for (const std::string& line : lines())
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

}  // namespace diagnostics
