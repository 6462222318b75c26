// The status file: the log's lines in order, each followed by CR LF (text_file.h has the encoding rules).
// Both operations report their own failure in a message box and return false.
#pragma once

#include <string>

namespace program {

class ProgramUi;
class StatusLog;

// frmStatus.Save: writes the whole log; the log is not changed.
bool SaveStatus(const StatusLog& log, const std::string& fileName, ProgramUi& ui);
// frmStatus.OpenStatus: appends every line of the file, without the log's bound; a file that cannot be
// read, or is no text file, adds nothing.
bool OpenStatus(StatusLog& log, const std::string& fileName, ProgramUi& ui);

}  // namespace program
