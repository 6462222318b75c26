// The platform layers' diagnostic lines (no board, no permission, an unprogrammed board, a malformed
// setting) shown in the status log: installed as the process's sink for the main window's lifetime. Lines
// may come from any thread; each is queued to the window's thread, so it lands after the status lines of
// the command that caused it (attach empties the log first, then the line follows its result).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace program {

class StatusLog;

class DiagnosticsRelay {
public:
    explicit DiagnosticsRelay(StatusLog& log);
    ~DiagnosticsRelay();
    DiagnosticsRelay(const DiagnosticsRelay&) = delete;
    DiagnosticsRelay& operator=(const DiagnosticsRelay&) = delete;

private:
    struct Target;
    std::shared_ptr<Target> target_;
    std::function<void(const std::string&)> previous_;
};

}  // namespace program
