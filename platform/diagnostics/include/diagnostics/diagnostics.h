// The one place where the platform layers say what a user may need to know and no member returns: no
// board found, a board without permission, an unprogrammed board, a malformed setting. Each line goes
// to the sink the host installed: the command-line tools leave it on standard error, the program shows
// it where its user sees it, tests capture it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace diagnostics {

// Called on whichever thread said the line (a hot-plug thread too), one line at a time, without the
// trailing newline.
using Sink = std::function<void(const std::string& line)>;

// Sends one line to the installed sink, standard error when none is installed.
void say(const std::string& line);
void sayf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs the process's sink and returns the one it replaces; nullptr restores standard error.
Sink setSink(Sink sink);

// Keeps the lines said while it lives (tests, and a host that shows them after what it reports itself);
// the sink installed before comes back after.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<std::string> lines() const;
    // Every line, each ended by a newline.
    std::string text() const;
    // The lines that contain `part`.
    std::vector<std::string> linesWith(std::string_view part) const;

private:
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Lines> lines_;
    Sink previous_;
};

}  // namespace diagnostics
