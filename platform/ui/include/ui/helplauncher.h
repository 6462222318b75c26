// Opening the program's help file behind an interface: the desktop's viewer by default (a help viewer of
// the program may be installed instead), and a recorder for tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/service_slot.h"

namespace ui {

class HelpLauncher {
public:
    virtual ~HelpLauncher() = default;
    // Shows the file's default topic; the launcher reports a missing file itself.
    virtual void showHelp(const std::string& path) = 0;
};

// Opens the file with the desktop's handler; a missing file gets the message box "Cannot open the help
// file" with its path.
class DefaultHelpLauncher : public HelpLauncher {
public:
    void showHelp(const std::string& path) override;
};

std::shared_ptr<HelpLauncher> setHelpLauncher(std::shared_ptr<HelpLauncher> launcher);  // returns the previous one
std::shared_ptr<HelpLauncher> helpLauncher();

class HelpRecorder : public HelpLauncher {
public:
    void showHelp(const std::string& path) override;
    std::vector<std::string> shown() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> shown_;
};

using ScopedHelpRecorder = ScopedRecorder<HelpRecorder, HelpLauncher, &setHelpLauncher>;

}  // namespace ui
