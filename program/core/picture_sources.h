// The picture files of the command editor's picture list, apart from its widgets: its slots, reading a
// picture file for the preview, the temporary bitmap for pictures the control converts from a bitmap,
// and the display depth the preview works at.
#pragma once

#include <QImage>
#include <QString>

#include "core/device_bitmap.h"

namespace program {

// One slot of the picture list: an empty file name means an empty slot.
struct ImageSlot {
    QString FileName;
    bool Mirror = false;
};

// A picture file decoded by its content (not its extension), or why it cannot be.
struct LoadedPicture {
    QImage image;
    QString error;  // empty when the picture was read
};
LoadedPicture LoadPictureFile(const QString& path);

// The temporary bitmap's name in the program's folder.
inline const QString kDestBitmap = QStringLiteral("DestBitmap.bmp");
// Whether a source is turned into the temporary bitmap before the control converts it: its name holds
// "jpg" or "gif" anywhere, in any letter case.
bool NeedsBitmapFirst(const QString& source);
// Decodes the picture and saves it as a bitmap file "DestBitmap.bmp" in `programFolder` (replacing one
// that is there); returns that file's path, or `fileName` unchanged when anything fails.
QString ChangeToBitmap(const QString& fileName, const QString& programFolder);

// The display a picture box works on for a screen of `screenDepth` bits per pixel: 15 is a 16-bit display
// in 5-5-5 layout, depths above 24 hold their pixels in 32 bits.
DisplayDevice DisplayFor(int screenDepth);

}  // namespace program
