// Plain text files of the program.
#include "core/text_file.h"

#include <QByteArray>
#include <QSaveFile>
#include <QStringDecoder>

#include <sys/stat.h>

#include "base/files.h"

namespace program {

namespace {

// Windows-1252 in 0x80..0x9F; the five unassigned bytes map to the control characters of the same value.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeCp1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

}  // namespace

QString decodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    return decodeCp1252(bytes);
}

namespace {

// The end of the line that starts at `start`, and where the next one starts (past CR LF, LF or CR).
qsizetype lineEnd(const QString& text, qsizetype start, qsizetype* next) {
    const qsizetype n = text.size();
    const QChar* chars = text.constData();
    qsizetype end = start;
    while (end < n && chars[end] != u'\r' && chars[end] != u'\n') ++end;
    *next = end < n && chars[end] == u'\r' && end + 1 < n && chars[end + 1] == u'\n' ? end + 2 : end + 1;
    return end;
}

std::string megabytes(size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

TextFile readTextFile(const std::string& path, const TextFileLimits& limits) {
    TextFile result;
    // Opened without waiting for a writer and judged as opened: a FIFO put in the file's place after a
    // look at the name would otherwise block the open for good.
    base::FileContents file = base::readRegularFile(path, limits.maxBytes);
    switch (file.problem) {
    case base::FileContents::Problem::None: break;
    case base::FileContents::Problem::NotRegular:
        result.error = S_ISDIR(file.info.st_mode) ? "it is a folder" : "it is not a regular file";
        return result;
    case base::FileContents::Problem::TooLarge: result.error = "it is larger than " + megabytes(limits.maxBytes); return result;
    default: result.error = file.reason(); return result;
    }
    if (const size_t nul = file.bytes.find('\0'); nul != std::string::npos) {
        result.error = "it is not a text file (a NUL byte at offset " + std::to_string(nul) + ")";
        return result;
    }
    result.text = decodeText(QByteArray::fromRawData(file.bytes.data(), static_cast<qsizetype>(file.bytes.size())));
    file.bytes = {};  // the decoded text replaces the bytes before anything else is held
    for (qsizetype start = 0, next = 0; start < result.text.size(); start = next) {
        const qsizetype end = lineEnd(result.text, start, &next);
        if (end - start > limits.maxLineLength) {
            result.error = "line " + std::to_string(result.lines + 1) + " is longer than " +
                           std::to_string(limits.maxLineLength) + " characters";
            result.text = {};
            result.lines = result.lineChars = 0;
            return result;
        }
        if (++result.lines > limits.maxLines) {
            result.error = "it has more than " + std::to_string(limits.maxLines) + " lines";
            result.text = {};
            result.lines = result.lineChars = 0;
            return result;
        }
        result.lineChars += end - start;
    }
    result.ok = true;
    return result;
}

void TextFile::forEachLine(const std::function<void(QStringView line)>& line) const {
    for (qsizetype start = 0, next = 0; start < text.size(); start = next) {
        const qsizetype end = lineEnd(text, start, &next);
        line(QStringView(text).mid(start, end - start));
    }
}

TextReadResult readTextLines(const std::string& path, const TextFileLimits& limits) {
    TextReadResult result;
    const TextFile file = readTextFile(path, limits);
    result.error = file.error;
    if (!file.ok) return result;
    result.lines.reserve(static_cast<size_t>(file.lines));
    file.forEachLine([&result](QStringView line) { result.lines.push_back(line.toString()); });
    result.ok = true;
    return result;
}

namespace {

// Why an existing target must not be written, or "" when it may (a missing one is created). A link is
// followed: what it names is what a save would change.
std::string unsavableTarget(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    return {};
}

// The whole chunk, or false: a short write is followed by another for the rest, which fails with the
// system's reason (a full disk, the file size limit) for the error text.
bool writeAll(QSaveFile& file, const QByteArray& chunk) {
    for (qint64 done = 0; done < chunk.size();) {
        const qint64 n = file.write(chunk.constData() + done, chunk.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

bool writeTextLines(const std::string& path, int count, const std::function<QString(int)>& line, std::string* error) {
    if (std::string why = unsavableTarget(path); !why.empty()) {
        if (error) *error = why;
        return false;
    }
    QSaveFile file(QString::fromStdString(path));
    // Where the folder takes no new file but the file may be written, it is written in place; everywhere
    // else the temporary file and the rename keep the old file whole until the new one is.
    file.setDirectWriteFallback(true);
    // Unbuffered, so that a short write shows in write()'s count (the lines come in 64 KB chunks).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error) *error = file.errorString().toStdString();
        return false;
    }
    QByteArray chunk;
    bool written = true;
    for (int i = 0; i < count && written; ++i) {
        chunk += line(i).toUtf8();
        chunk += "\r\n";
        if (chunk.size() >= (1 << 16) || i + 1 == count) {
            // A failed write is a failure of the save: the target must stay as it was.
            written = writeAll(file, chunk);
            chunk.clear();
        }
    }
    if (!written || file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString().isEmpty() ? "the file could not be written" : file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace program
