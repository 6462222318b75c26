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

TEST_F(ImageTest, TheSameImageIsNotSentAgainAcrossPassesButEveryRunSendsItOnce) {
    const QString path = picture("once.bmp");
    script({"1Image"});
    grid_.AddItem(path);
    script({"1Load", "2Block 1"});
    settings_.g_iIterations = 3;
    runToEnd();
    EXPECT_EQ(std::count(history_.begin(), history_.end(), "Processing image: " + path), 1);
    runToEnd();
    EXPECT_EQ(readingLines(), 1);
    EXPECT_EQ(std::count(history_.begin(), history_.end(), "Processing image: " + path), 2);
    EXPECT_EQ(engine_->executors().lastImageKey(), path);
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
    runToEnd();
    EXPECT_EQ(readingLines(), 1);
    EXPECT_EQ(board_->frameMemory(), first);
}

// Anything else that goes through the control's frame buffer makes the next "Image" send its frame again.
TEST_F(ImageTest, AFrameReplacedOutsideTheImageCommandIsSentAgain) {
    const QString white = picture("white.bmp", 1.0);
    const QString black = picture("black.bmp", 0.0);
    script({"1Image"});
    grid_.AddItem(white);
    script({"1Load", "2Global"});
    settings_.g_bContinuous = true;
    start(true);               // the image
    engine_->StepExecution();  // Load Global
    const std::string out = dir_.filePath("black.jbx").toStdString();
    const struct {
        const char* name;
        std::function<void()> replace;
    } replacements[] = {
        {"ConvertImage", [&] { EXPECT_EQ(device_->ConvertImage(black.toStdString(), out, 0), 1); }},
        {"LoadFrameBuffer", [&] {
             FrameImage zeros = NewFrameImage();
             EXPECT_EQ(device_->LoadFrameBuffer(zeros), 1);
         }},
        {"ImageToBlocks by name", [&] {
             EXPECT_TRUE(device_->invokeByName("ImageToBlocks", {automation::Variant::bstr(black.toStdString()),
                                                                 automation::Variant::i2(0)}));
         }},
    };
    for (const auto& c : replacements) {
        SCOPED_TRACE(c.name);
        c.replace();
        history_.clear();
        engine_->StepExecution();  // the pass closes; the next one starts with the image
        engine_->StepExecution();
        engine_->StepExecution();
        EXPECT_EQ(std::count(history_.begin(), history_.end(), "Processing image: " + white), 1);
        const std::vector<uint8_t> frame = board_->frameMemory();
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0xFF; }));
    }
    engine_->StopExecution();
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

// Lets the real control do everything, except accept a frame image while `refuse` is set: a second adapter
// of the same control.
class RefusingFrames : public DeviceControl {
public:
    RefusingFrames(DeviceControl& control, const bool& refuse) : DeviceControl(share(control)), refuse_(refuse) {}
    std::optional<int16_t> LoadFrameBuffer(FrameImage& image) override {
        return refuse_ ? std::optional<int16_t>(0) : DeviceControl::LoadFrameBuffer(image);
    }

private:
    static automation::ComPtr<automation::IDispatch> share(DeviceControl& control) {
        control.object()->AddRef();
        return automation::ComPtr<automation::IDispatch>::attach(control.object());
    }
    const bool& refuse_;
};

// A failed image is no image sent: it fails with its line each time, and the frame sent before goes again.
TEST_F(ImageTest, AnImageThatFailsIsReportedEveryTimeAndForgetsTheFrameSentBefore) {
    const QString path = picture("refused.bmp");
    const QString sent = picture("sent.bmp");
    bool refuse = false;
    RefusingFrames control(*device_, refuse);
    ImageBuffers images;
    images.add(path, NewFrameImage());
    images.add(sent, NewFrameImage());
    bool stop = false;
    CommandExecutors x(control, status_, host_, images, stop);
    EXPECT_EQ(x.ExecuteImage(sent, false), 1);
    refuse = true;
    EXPECT_EQ(x.ExecuteImage(path, false), 0);
    EXPECT_EQ(x.ExecuteImage(path, false), 0);
    EXPECT_EQ(x.ExecuteImage("missing", false), 3);
    EXPECT_EQ(x.ExecuteImage("missing", false), 3);
    EXPECT_EQ(x.lastImageKey(), "");
    refuse = false;
    EXPECT_EQ(x.ExecuteImage(sent, false), 1);
    EXPECT_EQ(x.ExecuteImage(sent, false), 1);
    const QString error = "Error while processing image.";
    EXPECT_EQ(lines(), (Lines{"Processing image: " + sent, "Processing image: " + path, error, "Processing image: " + path,
                              error, "Processing image: missing", "Processing image: missing",
                              "Processing image: " + sent}));
}

// In a run, an image that fails as the last command of its pass ends the run, as any failed command does.
TEST_F(ImageTest, ARunWhoseLastImageFailsEndsAfterItsPass) {
    const QString path = picture("last.bmp");
    const bool refuse = true;
    RefusingFrames control(*device_, refuse);
    engine_ = std::make_unique<ExecutionEngine>(control, status_, grid_, state_, settings_, host_);
    engine_->setClock(oneSecondPerReading());
    script({"1Load", "2Global", "1Image"});
    grid_.AddItem(path);
    settings_.g_iIterations = 3;
    runToEnd();
    EXPECT_EQ(std::count(history_.begin(), history_.end(), QString("Error while processing image.")), 1);
    EXPECT_EQ(lines().back(), endLine(1));
    engine_.reset();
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
