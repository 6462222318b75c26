// Pictures named by a script: read once into the image buffers under their key, handed to the control's
// frame buffer by "Image", never sent twice in a row.
#include "run_fixture.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace program::testing {
namespace {

using Lines = std::vector<QString>;
using Trace = std::vector<std::string>;

class ImageTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        settings_.g_bContinuous = false;
    }
    // A 1024 x 768 picture, white on its left `share` of the width, black elsewhere.
    QString picture(const QString& name, double share = 0.25) {
        QImage image(1024, 768, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter(&image).fillRect(0, 0, int(1024 * share), 768, Qt::white);
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(image.save(path, "BMP"));
        return path;
    }
    int readingLines() const {
        return int(std::count_if(history_.begin(), history_.end(), [](const QString& l) { return l.startsWith("Reading file "); }));
    }

    QTemporaryDir dir_;
};

TEST_F(ImageTest, APictureNamedTwiceInTheSameWayOrInOtherCaseIsReadOnce) {
    const QString path = picture("Frame.bmp");
    script({"1Image"});
    grid_.AddItem(path);
    script({"1Load", "2Global", "1Image"});
    grid_.AddItem(dir_.filePath("FRAME.BMP"));
    runToEnd();
    // The second spelling is a key of its own only in letter case: one buffer, one reading line.
    EXPECT_EQ(readingLines(), 1);
    EXPECT_EQ(engine_->imageBuffers().size(), 1);
    EXPECT_EQ(lines()[2], "Processing image: " + path);
    EXPECT_EQ(trace(), (Trace{"load frame", "data 49152", "data 49152"}));
    const std::vector<uint8_t> frame = board_->frameMemory();
    EXPECT_EQ(frame[0] | frame[8] | frame[120], 0xFF);  // the white left quarter reached the board
}

TEST_F(ImageTest, PlainAndMirroredAreTwoBuffersAndBothAreSent) {
    const QString path = picture("half.bmp", 0.5);
    script({"1Image"});
    grid_.AddItem(path);
    script({"1Load", "2Global", "1Image ( Mirror )"});
    grid_.AddItem(path);
    script({"1Load", "2Global"});
    runToEnd();
    EXPECT_EQ(readingLines(), 2);
    EXPECT_EQ(engine_->imageBuffers().size(), 2);
    EXPECT_TRUE(engine_->BufferExists("-" + path));
    EXPECT_EQ(std::count(history_.begin(), history_.end(), "Processing image: " + path), 2);
    EXPECT_EQ(engine_->executors().lastImageKey(), "-" + path);
    // The mirrored frame reached the board last: the right half is lit now.
    const std::vector<uint8_t> frame = board_->frameMemory();
    const auto pixel = [&frame](int x) { return (frame[8 * (15 - x % 16) + x / 128] >> (x / 16 % 8)) & 1; };
    EXPECT_EQ(pixel(0), 0);
    EXPECT_EQ(pixel(1023), 1);
}

TEST_F(ImageTest, TheSameImageIsNotSentAgainAcrossPassesAndRuns) {
    const QString path = picture("once.bmp");
    script({"1Image"});
    grid_.AddItem(path);
    script({"1Load", "2Block 1"});
    settings_.g_iIterations = 3;
    runToEnd();
    runToEnd();
    EXPECT_EQ(readingLines(), 1);
    EXPECT_EQ(std::count(history_.begin(), history_.end(), "Processing image: " + path), 1);
    EXPECT_EQ(trace().size(), 12u);  // six loads of block 1 with their data
}

TEST_F(ImageTest, APictureChangedOnDiskAfterTheFirstRunIsNotReadAgain) {
    const QString path = picture("changing.bmp", 0.25);
    script({"1Image"});
    grid_.AddItem(path);
    script({"1Load", "2Global"});
    runToEnd();
    const std::vector<uint8_t> first = board_->frameMemory();
    picture("changing.bmp", 1.0);
    engine_->executors().ExecuteImage("other", false);  // so the picture is sent again
    runToEnd();
    EXPECT_EQ(readingLines(), 1);
    EXPECT_EQ(board_->frameMemory(), first);
}

TEST_F(ImageTest, APlainNameWithADashAndTheMirroredNameShareOneKey) {
    picture("-dash.bmp");
    // Names relative to the program's folder: the mirrored key "-dash.bmp" is the plain name itself.
    device_->setAppPath(dir_.path().toStdString());
    script({"1Image", "2-dash.bmp", "1Image ( Mirror )", "2dash.bmp", "1Load", "2Global"});
    runToEnd();
    EXPECT_EQ(readingLines(), 1);  // whichever is buffered first serves both
    EXPECT_EQ(engine_->imageBuffers().size(), 1);
    EXPECT_EQ(lines()[2], "Processing image: -dash.bmp");
    EXPECT_EQ(lines().size(), 7u);  // the second Image has the same key: not sent again, no line
}

// Lets the real control do everything except accept a frame image.
class RefusingFrames : public DeviceControl {
public:
    using DeviceControl::DeviceControl;
    std::optional<int16_t> LoadFrameBuffer(FrameImage&) override { return 0; }
};

TEST_F(ImageTest, AnImageTheControlRefusesGivesItsErrorLineAndStillCountsAsDone) {
    const QString path = picture("refused.bmp");
    device_->object()->AddRef();  // the second adapter holds the same control
    RefusingFrames control(automation::ComPtr<automation::IDispatch>::attach(device_->object()));
    ImageBuffers images;
    images.add(path, NewFrameImage());
    bool stop = false;
    CommandExecutors x(control, status_, host_, images, stop);
    EXPECT_EQ(x.ExecuteImage(path, false), 1);
    EXPECT_EQ(x.ExecuteImage(path, false), 1);  // the key stays: not sent again
    EXPECT_EQ(lines(), (Lines{"Processing image: " + path, "Error while processing image."}));
    EXPECT_EQ(x.ExecuteImage("missing", false), 3);
    EXPECT_EQ(lines().back(), "Processing image: missing");
}

TEST_F(ImageTest, AnImageRowOnTheLastRowOrAnyRowSayingImageMakesTheScanTakeTheNextRow) {
    script({"1Reset", "2Block 1", "1Image"});
    runToEnd();
    EXPECT_EQ(history_.back(), "Execution terminated.");
    EXPECT_EQ(host_.boxTexts(), (Lines{"An error has been encountered while reading the script."}));

    grid_.Clear();
    history_.clear();
    const QString path = picture("argument.bmp");
    script({"1Reset", "2Block 1", "2an IMAGE row that is no command"});
    grid_.AddItem(path);
    runToEnd();
    EXPECT_EQ(readingLines(), 1);
    EXPECT_TRUE(engine_->BufferExists(path));
}

}  // namespace
}  // namespace program::testing
