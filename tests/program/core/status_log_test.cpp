// The status log's bound.
#include <gtest/gtest.h>

#include "core/status_log.h"

namespace {

TEST(StatusLog, HoldsAtMost30001LinesThenStartsAgain) {
    program::StatusLog log;
    for (int i = 0; i < 30000; ++i) log.AddStatus(std::string("line"));
    log.AddStatus(std::string("30001st"));
    EXPECT_EQ(log.lineCount(), 30001);
    log.AddStatus(std::string("next"));
    ASSERT_EQ(log.lineCount(), 1);
    EXPECT_EQ(log.line(0).toStdString(), "next");
    log.AddStatus(std::string());
    EXPECT_EQ(log.lineCount(), 2);
    EXPECT_TRUE(log.line(1).isEmpty());
}

TEST(StatusLog, ReadLinesAreAppendedWithoutTheBound) {
    program::StatusLog log;
    log.appendLines(std::vector<QString>(30005, "x"));
    EXPECT_EQ(log.lineCount(), 30005);
    // At 30005 lines the log is already over the bound, so a single AddStatus drops them and
    // leaves one line.
    log.AddStatus(std::string("first after"));
    EXPECT_EQ(log.lineCount(), 1);
}

}  // namespace
