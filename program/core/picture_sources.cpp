/*
 * Decodes picture files, rewrites them as a bitmap where needed and picks the preview's display
 * depth. Failures come back as values: an error text from loading, the unchanged source path from
 * converting.
 */
#include "core/picture_sources.h"

#include <QDir>
#include <QImageReader>
#include <QImageWriter>

namespace program {

LoadedPicture LoadPictureFile(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) return {QImage(), reader.errorString()};
    return {std::move(image), QString()};
}

bool NeedsBitmapFirst(const QString& source) {
    return source.contains(QLatin1String("jpg"), Qt::CaseInsensitive) ||
           source.contains(QLatin1String("gif"), Qt::CaseInsensitive);
}

QString ChangeToBitmap(const QString& fileName, const QString& programFolder) {
    const LoadedPicture picture = LoadPictureFile(fileName);
    // Returning the source path lets the caller carry on with the original file.
    if (!picture.error.isEmpty()) return fileName;
    const QString dest = QDir(programFolder).filePath(kDestBitmap);
    // Saved without transparency, as a bitmap file always is.
    const QImage opaque = picture.image.hasAlphaChannel()
                              ? picture.image.convertToFormat(QImage::Format_RGB32)
                              : picture.image;
    // The format is named outright, so it does not depend on the destination's extension.
    QImageWriter writer(dest, "bmp");
    if (!writer.write(opaque)) return fileName;
    return dest;
}

DisplayDevice DisplayFor(int screenDepth) {
    if (screenDepth == 15) return DisplayDevice(16, Rgb16Layout::Rgb555);
    // Depths of 25 and more become 32; 24 and the lower ones except 15 pass through unchanged.
    if (screenDepth > 24) return DisplayDevice(32);
    return DisplayDevice(screenDepth);
}

}  // namespace program
