// Reading and writing the program's plain text files (script and status files): one line per entry, CR LF
// after every line. Writing is UTF-8 (the 8-bit code page here) into a temporary file beside the target,
// renamed over it only when every byte was written, so a failed save never destroys the previous file;
// only where the folder refuses new files but the file itself may be written is it written in place. A
// target that exists and is not a regular file (a link is judged by what it names) is never written, and
// a failed write says the system's reason. Reading accepts CR LF, LF or CR line ends, and a file that is
// not valid UTF-8 is read as Windows-1252, so files written on the other platform open unchanged. What is
// not a text file (a folder, a FIFO or device, binary data, a line too long to be one) is refused with the
// reason; the file is opened without waiting and judged as opened, so nothing swapped in can block.
#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace program {

struct TextFileLimits {
    size_t maxBytes = size_t(64) << 20;
    int maxLineLength = 65536;  // characters
    qsizetype maxLines = std::numeric_limits<qsizetype>::max();
};

// A script row costs the grid about a hundred bytes whatever its text, so a script file is bounded in
// rows as well (room for twice a long script): opening one then costs some tens of megabytes at most,
// however short its lines.
inline constexpr qsizetype kMaxScriptRows = 200000;
inline constexpr TextFileLimits kScriptFileLimits{size_t(64) << 20, 65536, kMaxScriptRows};

struct TextReadResult {
    bool ok = false;
    std::vector<QString> lines;
    std::string error;  // why the file was refused or could not be read
};

TextReadResult readTextLines(const std::string& path, const TextFileLimits& limits = {});

// A text file read whole, for readers whose memory must follow the text rather than the line count: the
// decoded text and its line count, with the lines handed out as views into it (no string per line).
struct TextFile {
    bool ok = false;
    std::string error;   // why the file was refused or could not be read
    QString text;        // as decoded, line ends included
    qsizetype lines = 0;
    qsizetype lineChars = 0;  // the characters of every line together, line ends left out

    // Calls `line` for each line in order; the view lasts for the call.
    void forEachLine(const std::function<void(QStringView line)>& line) const;
};

TextFile readTextFile(const std::string& path, const TextFileLimits& limits = {});

// Decodes bytes as UTF-8, or as Windows-1252 when they are not valid UTF-8.
QString decodeText(const QByteArray& bytes);

// Writes `count` lines, line(i) for i from 0, each followed by CR LF. False with the reason on failure.
bool writeTextLines(const std::string& path, int count, const std::function<QString(int)>& line, std::string* error);

}  // namespace program
