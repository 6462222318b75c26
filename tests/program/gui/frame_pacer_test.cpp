// The pacer that brings a window up to date at most once a display frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "gui/frame_pacer.h"

namespace {

using program::FramePacer;

TEST(FramePacer, AQuietChangeShowsAtOnceAndChangesCloseBehindItWaitForTheFrameOrAFlush) {
    int updates = 0;
    FramePacer pacer([&] { ++updates; }, nullptr, 3600 * 1000);  // a frame longer than the test
    pacer.request();
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(pacer.pending());
    for (int i = 0; i < 100; ++i) pacer.request();
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(pacer.pending());
    pacer.flush();  // all of them in one update
    EXPECT_EQ(updates, 2);
    EXPECT_FALSE(pacer.pending());
    pacer.flush();  // nothing due: nothing runs
    EXPECT_EQ(updates, 2);
    pacer.request();  // the frame since the flush is not up
    EXPECT_EQ(updates, 2);
    EXPECT_TRUE(pacer.pending());
}

TEST(FramePacer, ChangesGatheredInAFrameAreShownWhenTheEventLoopReachesItsEnd) {
    int updates = 0;
    FramePacer pacer([&] { ++updates; }, nullptr, 20);
    pacer.request();
    pacer.request();
    pacer.request();
    ASSERT_EQ(updates, 1);
    QElapsedTimer guard;
    guard.start();
    while (pacer.pending() && guard.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(updates, 2);
    EXPECT_FALSE(pacer.pending());
}

}  // namespace
