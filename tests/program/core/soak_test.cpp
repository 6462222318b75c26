// A long continuous run on the simulated board: the process's heap stays flat, the status window holds
// only the last pass and the picture is buffered once.
#include "run_fixture.h"

#include <QImage>
#include <QTemporaryDir>

#include "../../support/heap.h"

namespace program::testing {
namespace {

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
    size_t warm = 0, last = 0;
    QObject::connect(engine_.get(), &ExecutionEngine::passExecuted, [&](int32_t pass) {
        board_->clearRequests();  // the board's own log is the test's, not the program's
        if (pass == 1000) warm = jbxtest::heapInUse();
        if (pass == kPasses) {
            last = jbxtest::heapInUse();
            engine_->StopExecution();
        }
    });
    runToEnd();

    EXPECT_EQ(lines().back(), endLine(kPasses));
    EXPECT_EQ(lines().size(), 2u + 6u + 2u);  // header, three blocks (the image is not sent again), " ", end
    EXPECT_EQ(engine_->imageBuffers().size(), 1);
    ASSERT_GT(warm, 0);
    EXPECT_LT(static_cast<long long>(last) - static_cast<long long>(warm), 4ll << 20)
        << "the heap grew from " << warm << " to " << last << " bytes";
}

}  // namespace
}  // namespace program::testing
