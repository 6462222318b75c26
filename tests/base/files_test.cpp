// Reading a whole file: what is judged is the file opened, and nothing in a file's place can block.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "../support/temp_dir.h"
#include "base/files.h"

namespace {

using Problem = base::FileContents::Problem;

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(ReadRegularFile, ReadsRegularFilesAndRefusesEverythingElseWithoutWaiting) {
    jbxtest::TempDir dir;
    writeFile(dir.file("text"), "two\nlines\n");
    writeFile(dir.file("limit"), std::string(100, 'x'));
    writeFile(dir.file("over"), std::string(101, 'x'));
    writeFile(dir.file("empty"), "");
    // No writer: a blocking open of either would wait for ever.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.file("fifo").c_str(), dir.file("to-fifo").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("text").c_str(), dir.file("to-text").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);

    struct Case {
        std::string path;
        Problem problem;
        std::string bytes, reason;
    };
    const Case cases[] = {
        {dir.file("text"), Problem::None, "two\nlines\n", ""},
        {dir.file("to-text"), Problem::None, "two\nlines\n", ""},  // a link is judged at its target
        {dir.file("empty"), Problem::None, "", ""},
        {dir.file("limit"), Problem::None, std::string(100, 'x'), ""},
        {dir.file("over"), Problem::TooLarge, "", "101 bytes, more than the 100 allowed"},
        {dir.file("fifo"), Problem::NotRegular, "", "not a regular file"},
        {dir.file("to-fifo"), Problem::NotRegular, "", "not a regular file"},
        {"/dev/null", Problem::NotRegular, "", "not a regular file"},
        {dir.file("folder"), Problem::NotRegular, "", "a folder"},
        {dir.file("missing"), Problem::Open, "", "No such file or directory"},
        {dir.file("text") + "/below", Problem::Open, "", "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const base::FileContents file = base::readRegularFile(c.path, 100);
        EXPECT_EQ(file.problem, c.problem);
        EXPECT_EQ(file.bytes, c.bytes);
        EXPECT_EQ(file.reason(), c.reason);
        EXPECT_EQ(file.missing(), c.problem == Problem::Open);
    }
    // Unreadable for its owner too (root reads it all the same, so only the mode is looked at then).
    writeFile(dir.file("closed"), "x");
    ASSERT_EQ(chmod(dir.file("closed").c_str(), 0), 0);
    const base::FileContents closed = base::readRegularFile(dir.file("closed"), 100);
    if (geteuid() != 0) {
        EXPECT_EQ(closed.problem, Problem::Open);
        EXPECT_FALSE(closed.missing());
        EXPECT_EQ(closed.reason(), "Permission denied");
    }
}

// A racer swaps the name between a regular file and a FIFO while it is read: every read gives the
// file's whole text or refuses a FIFO, and none waits (a blocking open would hang the test).
TEST(ReadRegularFile, AFileSwappedForAFifoIsRefusedNeverWaitedOn) {
    jbxtest::TempDir dir;
    const std::string path = dir.file("swapped"), text = "the regular file\n";
    writeFile(path, text);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread racer([&] {
        const std::string fifo = dir.file("fifo.new"), regular = dir.file("regular.new");
        while (!stop) {
            if (mkfifo(fifo.c_str(), 0600) != 0 || rename(fifo.c_str(), path.c_str()) != 0) break;
            writeFile(regular, text);
            if (rename(regular.c_str(), path.c_str()) != 0) break;
            ++swaps;
        }
    });
    int regular = 0, refused = 0;
    for (int i = 0; i < 2000 || regular == 0 || refused == 0; ++i) {
        const base::FileContents file = base::readRegularFile(path, 1 << 20);
        if (file.ok()) {
            ++regular;
            EXPECT_EQ(file.bytes, text);
        } else if (file.problem == Problem::NotRegular) {
            ++refused;
        } else {
            // Between a rename and the next the name always names one of the two.
            ADD_FAILURE() << file.reason();
        }
        if (i > 200000) break;
    }
    stop = true;
    racer.join();
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(regular, 0);
    EXPECT_GT(refused, 0);
}

TEST(UniqueFd, ClosesOnceWhateverOwnsIt) {
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        base::UniqueFd first(raw);
        base::UniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        base::UniqueFd third;
        third = std::move(second);
        EXPECT_EQ(fcntl(raw, F_GETFD), FD_CLOEXEC) << "still open while owned";
    }
    EXPECT_EQ(fcntl(raw, F_GETFD), -1) << "closed when its owner went";
    base::UniqueFd none;
    EXPECT_TRUE(none.close()) << "nothing to close is no failure";
}

TEST(ReadUpTo, ReadsAcrossShortReadsToTheEnd) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    base::UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    // Two writes arrive as two reads; the second read must not be taken for the end.
    ASSERT_EQ(write(writeEnd.get(), "abc", 3), 3);
    std::thread later([&] {
        EXPECT_EQ(write(writeEnd.get(), "defg", 4), 4);
        writeEnd.reset();
    });
    char buffer[16] = {};
    EXPECT_EQ(base::readUpTo(readEnd.get(), buffer, sizeof buffer), 7);
    later.join();
    EXPECT_STREQ(buffer, "abcdefg");
}

}  // namespace
