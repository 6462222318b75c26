// The status file.
#include "core/status_file.h"

#include "core/program_ui.h"
#include "core/status_log.h"
#include "core/text_file.h"

namespace program {

bool SaveStatus(const StatusLog& log, const std::string& fileName, ProgramUi& ui) {
    std::string error;
    // Lines are fetched by index as the writer asks for them, so saving needs no second copy of
    // the log.
    if (writeTextLines(fileName, log.lineCount(), [&log](int i) { return log.line(i); }, &error)) return true;
    ui.messageBox("Error while saving the status\n" + fileName + ": " + error, "Error", ui::MB_OK | ui::MB_ICONSTOP);
    return false;
}

bool OpenStatus(StatusLog& log, const std::string& fileName, ProgramUi& ui) {
    const TextFile file = readTextFile(fileName);
    std::string error = file.error;
    // appendLines checks the room before it adds anything, so a refused file leaves the log as it
    // was. An empty file adds no line and counts as opened.
    if (file.ok && !log.appendLines(file)) error = "the status log cannot hold that much more text";
    if (error.empty()) return true;
    ui.messageBox("Error while trying to open the file\n" + fileName + ": " + error, "Error",
                  ui::MB_OK | ui::MB_ICONSTOP);
    return false;
}

}  // namespace program
