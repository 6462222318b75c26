// Plain text files of the program.
#include "core/text_file.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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

std::string systemError(int code) { return std::strerror(code); }

}  // namespace

QString decodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    return decodeCp1252(bytes);
}

TextReadResult readTextLines(const std::string& path, const TextFileLimits& limits) {
    TextReadResult result;
    // Looked at before opening: opening a FIFO for reading would wait for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        result.error = systemError(errno);
        return result;
    }
    if (S_ISDIR(st.st_mode)) {
        result.error = "it is a folder";
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = "it is not a regular file";
        return result;
    }
    if (static_cast<unsigned long long>(st.st_size) > limits.maxBytes) {
        result.error = "it is larger than " + std::to_string(limits.maxBytes >> 20) + " MB";
        return result;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString().toStdString();
        return result;
    }
    const QByteArray bytes = file.read(static_cast<qint64>(limits.maxBytes) + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString().toStdString();
        return result;
    }
    if (static_cast<size_t>(bytes.size()) > limits.maxBytes) {
        result.error = "it is larger than " + std::to_string(limits.maxBytes >> 20) + " MB";
        return result;
    }
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        result.error = "it is not a text file (a NUL byte at offset " + std::to_string(nul) + ")";
        return result;
    }
    const QString text = decodeText(bytes);
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
        if (end - start > limits.maxLineLength) {
            result.error = "line " + std::to_string(result.lines.size() + 1) + " is longer than " +
                           std::to_string(limits.maxLineLength) + " characters";
            result.lines.clear();
            return result;
        }
        result.lines.push_back(text.mid(start, end - start));
        if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    result.ok = true;
    return result;
}

bool writeTextLines(const std::string& path, int count, const std::function<QString(int)>& line, std::string* error) {
    QSaveFile file(QString::fromStdString(path));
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
            // A short write is a failure too (a full disk, a size limit): the target must stay as it was.
            written = file.write(chunk) == chunk.size();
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
