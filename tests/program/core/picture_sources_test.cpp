// The picture list's files: the temporary bitmap of GIF and JPEG pictures, reading a picture by its
// content, and the display a screen depth gives.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QDir>

#include "core/picture_sources.h"

using namespace program;

namespace {

// Checks how picture files are prepared and loaded, and which display a screen depth leads to. The
// choice to go through a temporary bitmap rests on the name alone, while loading rests on the
// content, so a bitmap misnamed .jpg still loads. Failures come back as values: ChangeToBitmap()
// returns the name it was given, and LoadPictureFile() returns a null image with an error text.
TEST(PictureSources, GifAndJpegNamesAnywhereInThePathGoThroughTheTemporaryBitmap) {
    // The letters jpg or gif count anywhere in the path and in either case, so the folder jpgs and
    // the name gift.bmp match, while a.jpeg contains neither.
    const struct {
        const char* name;
        bool bitmapFirst;
    } cases[] = {
        {"/p/a.jpg", true}, {"/p/A.JPG", true}, {"/p/a.Gif", true}, {"/jpgs/a.bmp", true},
        {"/p/gift.bmp", true}, {"/p/a.jpeg", false}, {"/p/a.bmp", false}, {"/p/a.jbx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NeedsBitmapFirst(c.name), c.bitmapFirst) << c.name;
}

TEST(PictureSources, ChangeToBitmapWritesDestBitmapInTheProgramFolderOrReturnsTheNameUnchanged) {
    QTemporaryDir dir;
    QImage picture(5, 3, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    picture.setPixel(4, 2, qRgb(255, 255, 255));
    const QString gif = dir.filePath("pic.gif");
    // Qt may have no GIF writer, so PNG data under the .gif name serves as well.
    ASSERT_TRUE(picture.save(gif, "GIF") || picture.save(gif, "PNG"));

    const QString folder = dir.filePath("program");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A leftover bitmap is planted and closed first, to show that it is replaced and not kept.
    QFile stale(QDir(folder).filePath("DestBitmap.bmp"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();

    const QString bitmap = ChangeToBitmap(gif, folder);
    EXPECT_EQ(bitmap, QDir(folder).filePath("DestBitmap.bmp"));
    const QImage written(bitmap, "BMP");
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), picture.size());
    EXPECT_EQ(written.pixel(4, 2), qRgb(255, 255, 255));

    // A file that is no picture, or a folder that cannot take the bitmap: the name comes back.
    const QString notAPicture = dir.filePath("broken.jpg");
    QFile broken(notAPicture);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\xFF\xD8 not really");
    broken.close();
    EXPECT_EQ(ChangeToBitmap(notAPicture, folder), notAPicture);
    // The picture itself is good here, so the missing folder alone brings the name back.
    EXPECT_EQ(ChangeToBitmap(gif, dir.filePath("missing/folder")), gif);
}

TEST(PictureSources, PicturesAreReadByContentAndFailuresSayWhy) {
    QTemporaryDir dir;
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString misnamed = dir.filePath("really-a-bitmap.jpg");
    ASSERT_TRUE(picture.save(misnamed, "BMP"));
    EXPECT_TRUE(LoadPictureFile(misnamed).error.isEmpty());
    EXPECT_EQ(LoadPictureFile(misnamed).image.size(), QSize(2, 2));

    QFile frame(dir.filePath("frame.jbx"));
    ASSERT_TRUE(frame.open(QIODevice::WriteOnly));
    // Nothing but 0x55 bytes, so there is no picture header to recognise.
    frame.write(QByteArray(98304, '\x55'));
    frame.close();
    const LoadedPicture refused = LoadPictureFile(frame.fileName());
    EXPECT_TRUE(refused.image.isNull());
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_FALSE(LoadPictureFile(dir.filePath("missing.bmp")).error.isEmpty());
}

TEST(PictureSources, ScreenDepthsGiveTheDisplaysThePixelRoutinesKnow) {
    EXPECT_EQ(DisplayFor(32).depth(), 32);
    // Depth 30 is handled as 32, and 15 as 16; the layout is what keeps 15 and 16 apart.
    EXPECT_EQ(DisplayFor(30).depth(), 32);
    EXPECT_EQ(DisplayFor(24).depth(), 24);
    EXPECT_EQ(DisplayFor(16).depth(), 16);
    EXPECT_EQ(DisplayFor(16).layout(), Rgb16Layout::Rgb565);
    EXPECT_EQ(DisplayFor(15).depth(), 16);
    EXPECT_EQ(DisplayFor(15).layout(), Rgb16Layout::Rgb555);
    EXPECT_EQ(DisplayFor(8).depth(), 8);
}

}  // namespace
