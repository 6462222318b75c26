// A long continuous run on the simulated board: the process's memory stays flat, the status window holds
// only the last pass and the picture is buffered once.
#include "run_fixture.h"

#include <QImage>
#include <QTemporaryDir>

#include <fstream>

namespace program::testing {
namespace {

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(EngineTest, TenThousandContinuousPassesKeepMemoryFlat) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(1024, 768, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString path = dir.filePath("soak.bmp");
    ASSERT_TRUE(image.save(path, "BMP"));
    script({"1Image"});
    grid_.AddItem(path);
    script({"1Load", "2Blocks 1-3"});

    keepHistory_ = false;
    constexpr int kPasses = 10000;
    long warm = 0, last = 0;
    QObject::connect(engine_.get(), &ExecutionEngine::passExecuted, [&](int32_t pass) {
        board_->clearRequests();  // the board's own log is the test's, not the program's
        if (pass == 1000) warm = residentKiB();
        if (pass == kPasses) {
            last = residentKiB();
            engine_->StopExecution();
        }
    });
    runToEnd();

    EXPECT_EQ(lines().back(), endLine(kPasses));
    EXPECT_EQ(lines().size(), 2u + 6u + 2u);  // header, three blocks (the image is not sent again), " ", end
    EXPECT_EQ(engine_->imageBuffers().size(), 1);
    ASSERT_GT(warm, 0);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine, so resident memory says nothing there; its leak
    // check at exit stands in for this figure.
    (void)last;
#else
    EXPECT_LT(last - warm, 4096) << "resident memory grew from " << warm << " KiB to " << last << " KiB";
#endif
}

}  // namespace
}  // namespace program::testing
