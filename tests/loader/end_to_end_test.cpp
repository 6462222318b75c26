// Plug-in to re-appearance: an unprogrammed board on the simulated bus, the loader run as the system runs
// it, and the programmed board in its place.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "loader/plug_in.h"
#include "simboard/microcontroller.h"
#include "simboard/simboard.h"
#include "usbfn/protocol.h"
#include "wdm/testing.h"

namespace {

using simboard::Microcontroller;

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        wdm::testing::reset();
        simboard::SimBus::instance().clear();
    }
    void TearDown() override {
        simboard::SimBus::instance().clear();
        EXPECT_EQ(wdm::testing::devicesAlive(), 0u);
        EXPECT_EQ(wdm::testing::irpsAlive(), 0u);
        EXPECT_EQ(wdm::testing::poolBlocksInUse(), 0u);
        wdm::testing::reset();
    }
};

TEST_F(EndToEndTest, AnUnprogrammedBoardComesBackAsTheBoard) {
    auto programmed = std::make_shared<simboard::SimBoard>();
    const std::string other = simboard::SimBus::instance().plug(programmed);
    auto chip = std::make_shared<Microcontroller>();
    const std::string location = simboard::SimBus::instance().plug(chip);

    auto transport = simboard::transport();
    auto found = loader::findUnprogrammedBoards(*transport);
    ASSERT_EQ(found.size(), 1u) << "only the board without firmware";
    EXPECT_EQ(found[0].location, location);

    loader::LoaderRun run = loader::runLoader(*transport, found[0]);
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.startStatus, wdm::STATUS_SUCCESS);
    EXPECT_EQ(run.vendorRequests, 555u);
    EXPECT_EQ(run.failedRequests, 0u);
    ASSERT_TRUE(run.reappeared);
    EXPECT_EQ(run.reappeared->location, location) << "not the board that was there before";
    EXPECT_EQ(run.reappeared->productId, 0x3311);
    EXPECT_EQ(run.reappeared->vendorId, board::vendorId());

    // The programmed board answers as the board does; the one beside it was not touched.
    auto board = std::dynamic_pointer_cast<simboard::SimBoard>(simboard::SimBus::instance().device(location));
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board, chip->board());
    EXPECT_TRUE(loader::findUnprogrammedBoards(*transport).empty());
    EXPECT_TRUE(programmed->requests().empty());
}

TEST_F(EndToEndTest, ABoardWhoseDownloadBrokeOffDoesNotComeBack) {
    auto chip = std::make_shared<Microcontroller>();
    simboard::SimBus::instance().plug(chip);
    chip->failRequests(100, 1000);  // from the device image's records on, everything stalls
    auto transport = simboard::transport();
    loader::LoaderOptions options;
    options.reappearTimeout = std::chrono::milliseconds(0);
    options.completion = wdm::UsbBusDriver::Completion::Worker;
    loader::LoaderRun run = loader::runLoader(*transport, loader::findUnprogrammedBoards(*transport).at(0), options);
    EXPECT_EQ(run.startStatus, wdm::STATUS_UNSUCCESSFUL) << "the start fails with the download";
    EXPECT_TRUE(run.downloadFailed());
    EXPECT_FALSE(run.reappeared);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(run.vendorRequests, 100u + 1 + 2) << "the failed record, then the CPU held once more";
    EXPECT_EQ(run.failedRequests, 3u);
    EXPECT_FALSE(chip->leftBus());
    EXPECT_TRUE(chip->cpuHeld());
    const std::vector<std::string> lines = loader::describeRun(run, options.reappearTimeout);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "the firmware download into the board at " + run.location +
                            " failed: 0xC0000001 STATUS_UNSUCCESSFUL (3 of 103 vendor requests failed); its CPU is left held in "
                            "reset and the board stays unprogrammed");
}

TEST_F(EndToEndTest, ABoardThatCannotBeOpenedIsReported) {
    auto transport = simboard::transport();
    loader::LoaderRun run = loader::runLoader(*transport, usbfn::UsbDeviceInfo{"sim-9", 0x4A42, 0x3300});
    EXPECT_FALSE(run.opened());
    EXPECT_EQ(run.openStatus, usbfn::UsbStatus::NotFound);
}

// What a watcher reported, for a test to wait on.
class Reports {
public:
    void add(const loader::LoaderRun& run) {
        {
            std::lock_guard lock(mutex_);
            runs_.push_back(run);
        }
        arrived_.notify_all();
    }
    std::vector<loader::LoaderRun> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return runs_.size() >= count; });
        return runs_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<loader::LoaderRun> runs_;
};

TEST_F(EndToEndTest, TheWatcherProgramsEachBoardThatIsPluggedInOnce) {
    Reports reports;
    loader::LoaderOptions options;
    options.reappearTimeout = std::chrono::milliseconds(0);
    {
        // Polling an hour apart: only the transport's arrival and removal events make it look.
        loader::PlugInWatcher watcher(simboard::transport(), options,
                                      [&reports](const loader::LoaderRun& run) { reports.add(run); },
                                      std::chrono::hours(1));

        auto broken = std::make_shared<Microcontroller>();
        broken->failRequests(0, 10000);
        const std::string first = simboard::SimBus::instance().plug(broken);
        auto runs = reports.waitFor(1);
        EXPECT_EQ(runs[0].location, first);
        EXPECT_FALSE(runs[0].succeeded());

        // The board that did not come back stays unprogrammed and is not tried again; a new one is.
        auto chip = std::make_shared<Microcontroller>();
        const std::string second = simboard::SimBus::instance().plug(chip);
        runs = reports.waitFor(2);
        EXPECT_EQ(runs[1].location, second);
        EXPECT_TRUE(runs[1].succeeded());
        ASSERT_TRUE(runs[1].reappeared);
        EXPECT_EQ(runs[1].reappeared->productId, 0x3311);

        // Unplugged and plugged in again, the first board gets another try. A third board plugged in
        // between makes sure that the watcher has looked while the first was away.
        broken->failRequests(0, 0);
        simboard::SimBus::instance().unplug(first);
        const std::string third = simboard::SimBus::instance().plug(std::make_shared<Microcontroller>());
        runs = reports.waitFor(3);
        EXPECT_EQ(runs[2].location, third);
        simboard::SimBus::instance().plug(broken, first);
        runs = reports.waitFor(4);
        EXPECT_EQ(runs[3].location, first);
        EXPECT_TRUE(runs[3].succeeded());
    }
}

}  // namespace
