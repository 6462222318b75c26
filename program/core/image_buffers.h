// The frame images of every picture a script names, read once through the control and kept for the
// program's lifetime. Key: the file name as written in the script, "-" in front for a mirrored picture;
// keys compare without regard to letter case.
#pragma once

#include <QHash>
#include <QString>

#include "core/device_control.h"

namespace program {

class ImageBuffers {
public:
    static QString keyOf(const QString& fileName, bool mirror) {
        return mirror ? QStringLiteral("-") + fileName : fileName;
    }
    bool BufferExists(const QString& key) const { return entries_.contains(key.toCaseFolded()); }
    // nullptr when no entry is held under the key.
    FrameImage* find(const QString& key) {
        auto it = entries_.find(key.toCaseFolded());
        return it == entries_.end() ? nullptr : &it.value();
    }
    // Entries are only ever added: the first image under a key stays.
    void add(const QString& key, FrameImage image) { entries_.insert(key.toCaseFolded(), std::move(image)); }
    qsizetype size() const { return entries_.size(); }

private:
    QHash<QString, FrameImage> entries_;
};

}  // namespace program
