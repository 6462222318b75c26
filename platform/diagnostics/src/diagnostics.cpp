/*
 * Routes each line to one process-wide sink, which setSink swaps and Capture borrows for its
 * lifetime.
 */
#include "diagnostics/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "base/text.h"

namespace diagnostics {
namespace {

std::mutex sinkMutex;
Sink installed;

}  // namespace

void say(const std::string& line) {
    Sink sink;
    {
        std::lock_guard lock(sinkMutex);
        // The copy keeps the sink alive through the call, even if another thread replaces it
        // meanwhile.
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
    const std::string line = base::formatStringV(format, args);
    va_end(args);
    say(line);
}

Sink setSink(Sink sink) {
    std::lock_guard lock(sinkMutex);
    return std::exchange(installed, std::move(sink));
}

Capture::Capture() : lines_(std::make_shared<Lines>()) {
    // The sink shares ownership of the lines, so a say that copied it just before the Capture
    // ended still has somewhere to write.
    previous_ = setSink([lines = lines_](const std::string& line) {
        std::lock_guard lock(lines->mutex);
        lines->lines.push_back(line);
    });
}

// Nested captures must end in reverse order, or an ended one's sink comes back.
Capture::~Capture() { setSink(std::move(previous_)); }

std::vector<std::string> Capture::lines() const {
    std::lock_guard lock(lines_->mutex);
    return lines_->lines;
}

std::string Capture::text() const {
    std::string all;
    // lines() returns a copy, so the loop runs without the lock.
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
