// The common file dialog behind an interface: the Qt dialog in a program with a QApplication, a refusal
// where no user interface exists, and a recorder that tests install to answer from a queue.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/service_slot.h"

namespace ui {

// Dialog flags, with the platform's values (the ones the program uses).
constexpr uint32_t OFN_READONLY = 0x1;
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;
constexpr uint32_t OFN_HIDEREADONLY = 0x4;
constexpr uint32_t OFN_PATHMUSTEXIST = 0x800;
constexpr uint32_t OFN_FILEMUSTEXIST = 0x1000;
constexpr uint32_t OFN_NOREADONLYRETURN = 0x8000;

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;       // "" for the platform's default title
    std::string filter;      // "text|pattern|text|pattern..." ("All files (*.*)|*.*"); "" for none
    int filterIndex = 1;     // 1-based pair of the filter shown first
    std::string defaultExt;  // added to a name typed without extension ("iic" or ".iic"); "" for none
    std::string fileName;    // initial name; a name with wildcards only sets the folder and the pattern
    uint32_t flags = 0;
};

struct FileDialogAnswer {
    bool cancelled = true;
    std::string fileName;  // the chosen path ("" when cancelled)
    int filterIndex = 1;
};

// One "text|pattern" pair of a filter; a filter with an odd number of parts drops its last part.
struct FilterEntry {
    std::string text;
    std::string patterns;  // ";"-separated patterns as the filter gives them
};
std::vector<FilterEntry> parseFilter(const std::string& filter);

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Shows the dialog modally and returns what the user chose.
    virtual FileDialogAnswer show(const FileDialogRequest& request) = 0;
};

// A QFileDialog when the process has a QApplication; otherwise "no file dialog" on standard error and a
// cancelled answer.
class DefaultFileDialogs : public FileDialogs {
public:
    FileDialogAnswer show(const FileDialogRequest& request) override;
};

std::shared_ptr<FileDialogs> setFileDialogs(std::shared_ptr<FileDialogs> dialogs);  // returns the previous one
std::shared_ptr<FileDialogs> fileDialogs();

// Keeps every request and answers from a queue; an empty queue answers Cancel.
class FileDialogRecorder : public FileDialogs {
public:
    FileDialogAnswer show(const FileDialogRequest& request) override;
    // The user chooses this file, with the filter at `filterIndex` selected when the dialog closes
    // (by default the one it opened with).
    void queueFile(const std::string& fileName, std::optional<int> filterIndex = std::nullopt);
    void queueCancel();
    std::vector<FileDialogRequest> requests() const;
    void clear();

private:
    mutable std::mutex mutex_;
    struct Choice {
        std::string fileName;
        std::optional<int> filterIndex;  // none: the filter the dialog showed first
    };
    std::deque<std::optional<Choice>> answers_;
    std::vector<FileDialogRequest> requests_;
};

using ScopedFileDialogRecorder = ScopedRecorder<FileDialogRecorder, FileDialogs, &setFileDialogs>;

}  // namespace ui
