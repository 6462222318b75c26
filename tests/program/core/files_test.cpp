// The script and status files, byte for byte, and what reading accepts and refuses.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "../../support/heap.h"
#include "../program_fixture.h"
#include "core/text_file.h"

namespace jbxtest {
namespace {

using program::kArgumentRow;
using program::kCommandRow;

class FilesTest : public ProgramTest {
protected:
    program::ScriptDocument& script() { return session().script(); }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int r = 0; r < script().grid().Rows(); ++r)
            out.push_back((script().grid().isBold(r) ? "1" : "2") + script().grid().TextMatrix(r).toStdString());
        return out;
    }
};

TEST_F(FilesTest, ScriptFileIsOneDigitAndTextPerRowWithCrLf) {
    script().AddScriptRow(std::string("Float Mirrors"), kCommandRow);
    script().AddScriptRow(std::string("Image"), kCommandRow);
    script().AddScriptRow(std::string("pictures/ä.bmp"), kArgumentRow);
    const std::string path = folder_.file("s.txt");
    EXPECT_TRUE(script().Save(path));
    EXPECT_EQ(readBytes(path), "1Float Mirrors\r\n1Image\r\n2pictures/\xC3\xA4.bmp\r\n");
    EXPECT_EQ(script().grid().Row(), 2);  // after a save the last row is current
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(FilesTest, AnEmptyScriptOrLogGivesAnEmptyFile) {
    writeBytes(folder_.file("s.txt"), "old");
    EXPECT_TRUE(script().Save(folder_.file("s.txt")));
    EXPECT_EQ(readBytes(folder_.file("s.txt")), "");
    EXPECT_TRUE(program::SaveStatus(session().status(), folder_.file("l.txt"), ui_));
    EXPECT_EQ(readBytes(folder_.file("l.txt")), "");
}

TEST_F(FilesTest, OpeningReadsEveryLineEndAndKeepsTheFilesOrder) {
    const struct {
        const char* name;
        const char* bytes;
    } cases[] = {
        {"CR LF", "1Load\r\n\r\n3x\r\n"},
        {"LF", "1Load\n\n3x\n"},
        {"CR", "1Load\r\r3x\r"},
        {"no end on the last line", "1Load\r\n\r\n3x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script().ConfigFolderTree();
        writeBytes(folder_.file("in.txt"), c.bytes);
        EXPECT_TRUE(script().OpenScript(folder_.file("in.txt")));
        // Both non-command lines are argument rows of the command, in the file's order.
        EXPECT_EQ(rows(), (std::vector<std::string>{"1Load", "2", "2x"}));
        EXPECT_EQ(script().grid().Row(), 0);  // the last command read is the current row
    }
    EXPECT_TRUE(boxTexts().empty());
}

// Open and then a plain Save give back the file: byte for byte when it is in the form the program writes,
// otherwise every row in its order and kind, in that form (which then comes back unchanged).
TEST_F(FilesTest, OpenThenSaveGivesBackTheScript) {
    const struct {
        const char* name;
        std::string bytes;
        std::string saved;  // empty: the same bytes
    } cases[] = {
        {"argument rows in a row", "1Load\r\n2a\r\n2b\r\n2c\r\n1Reset\r\n2Global\r\n", ""},
        {"leading argument rows", "2first\r\n2second\r\n1Reset\r\n2Global\r\n", ""},
        {"only argument rows", "2a\r\n2b\r\n", ""},
        {"blank argument rows and empty commands", "1Load\r\n2\r\n2\r\n1\r\n2 x \r\n", ""},
        {"Float Mirrors between commands", "1Float Mirrors\r\n1Float Mirrors\r\n1Load\r\n2Block 3\r\n", ""},
        {"blank lines", "1Load\r\n\r\n2b\r\n\r\n", "1Load\r\n2\r\n2b\r\n2\r\n"},
        {"CR-only ends", "1Load\r2a\r2b\r1Reset\r", "1Load\r\n2a\r\n2b\r\n1Reset\r\n"},
        {"LF ends and no end on the last line", "1Load\n2a\n2b", "1Load\r\n2a\r\n2b\r\n"},
        {"other kind digits", "1Load\r\n3x\r\n9\r\n", "1Load\r\n2x\r\n2\r\n"},
    };
    const std::string path = folder_.file("script.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = c.saved.empty() ? c.bytes : c.saved;
        writeBytes(path, c.bytes);
        files_->clear();
        for (int round = 0; round < 2; ++round) {
            files_->queueFile(path);
            session().OpenDocument(program::kScriptDocument);
            session().SaveDocument(program::kScriptDocument);
            EXPECT_EQ(readBytes(path), expected) << "round " << round;
        }
        for (const auto& r : files_->requests()) EXPECT_EQ(r.title, "Open Script");  // a plain Save asks nothing
    }
}

TEST_F(FilesTest, OpeningDoesNotEmptyTheGridAndAnArgumentBeforeAnyCommandGoesFirst) {
    writeBytes(folder_.file("in.txt"), "1Reset\r\n2Global\r\n");
    EXPECT_TRUE(script().OpenScript(folder_.file("in.txt")));
    EXPECT_TRUE(script().OpenScript(folder_.file("in.txt")));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1Reset", "2Global", "1Reset", "2Global"}));
    script().ConfigFolderTree();
    writeBytes(folder_.file("in.txt"), "2lonely\r\n1Reset\r\n2Global\r\n");
    EXPECT_TRUE(script().OpenScript(folder_.file("in.txt")));
    EXPECT_EQ(rows(), (std::vector<std::string>{"2lonely", "1Reset", "2Global"}));
}

TEST_F(FilesTest, ALongScriptOpensWholeAndCountsEveryCommand) {
    std::string bytes;
    for (int i = 0; i < 40000; ++i) bytes += "1Float Mirrors\r\n";
    for (int i = 0; i < 30000; ++i) bytes += "1Load\r\n2Block 1\r\n";
    writeBytes(folder_.file("long.txt"), bytes);
    files_->queueFile(folder_.file("long.txt"));
    session().OpenDocument(program::kScriptDocument);
    EXPECT_EQ(script().grid().Rows(), 100000);
    EXPECT_EQ(session().state().g_iCommandCount, 70000);
    EXPECT_EQ(script().grid().Row(), 99998);
    session().SaveDocument(program::kScriptDocument);
    EXPECT_EQ(readBytes(folder_.file("long.txt")), bytes);
}

TEST_F(FilesTest, FilesThatAreNotUtf8AreReadAsWindows1252) {
    writeBytes(folder_.file("win.txt"), "1Image\r\n2C:\\Bilder\\Gr\xFC\xDF \x80.bmp\r\n");
    EXPECT_TRUE(script().OpenScript(folder_.file("win.txt")));
    EXPECT_EQ(rows()[1], "2C:\\Bilder\\Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC.bmp");
    writeBytes(folder_.file("log.txt"), "caf\xE9\r\n");
    EXPECT_TRUE(program::OpenStatus(session().status(), folder_.file("log.txt"), ui_));
    EXPECT_EQ(statusLines(), std::vector<std::string>{"caf\xC3\xA9"});
}

TEST_F(FilesTest, WhatIsNoScriptIsRefusedAndTheScriptStaysUntouched) {
    script().AddScriptRow(std::string("Reset"), kCommandRow);
    script().AddScriptRow(std::string("Global"), kArgumentRow);
    writeBytes(folder_.file("binary.txt"), std::string("1Load\r\n\0\x01\x02", 10));
    writeBytes(folder_.file("long.txt"), "1Load\r\n2" + std::string(1 << 20, 'a') + "\r\n");
    ::mkdir(folder_.file("folder").c_str(), 0700);
    ::mkfifo(folder_.file("fifo").c_str(), 0600);
    for (const char* name : {"binary.txt", "long.txt", "folder", "fifo", "missing.txt"}) {
        SCOPED_TRACE(name);
        recorder_->clear();
        EXPECT_FALSE(script().OpenScript(folder_.file(name)));
        ASSERT_EQ(recorder_->shown().size(), 1u);
        const auto box = recorder_->shown()[0];
        EXPECT_EQ(box.text.rfind("Error while trying to open the file\n", 0), 0u) << box.text;
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.style, ui::MB_OK | ui::MB_ICONSTOP);
        EXPECT_EQ(rows(), (std::vector<std::string>{"1Reset", "2Global"}));
    }
}

// A script row costs the grid far more than its line in the file, so a script is bounded in rows too.
TEST_F(FilesTest, AScriptOfMoreRowsThanAScriptHoldsIsRefusedWhole) {
    const std::string path = folder_.file("many.txt");
    std::string rows = "1Load\n";
    for (qsizetype i = 1; i < program::kMaxScriptRows; ++i) rows += "2\n";
    writeBytes(path, rows);
    const size_t before = heapInUse();
    EXPECT_TRUE(script().OpenScript(path)) << (boxTexts().empty() ? "" : boxTexts()[0]);
    EXPECT_EQ(script().grid().Rows(), int(program::kMaxScriptRows));
    EXPECT_LT(heapInUse() - before, size_t(64) << 20) << "the largest script held";
    script().ConfigFolderTree();
    writeBytes(path, rows + "2\n");
    EXPECT_FALSE(script().OpenScript(path));
    EXPECT_EQ(script().grid().Rows(), 0);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], "Error while trying to open the file\n" + path + ": it has more than " +
                                 std::to_string(program::kMaxScriptRows) + " lines");
}

TEST_F(FilesTest, AFailedSaveKeepsThePreviousFile) {
    const std::string path = folder_.file("keep.txt");
    writeBytes(path, "1Load\r\n2Block 1\r\n");
    for (int i = 0; i < 100; ++i) script().AddScriptRow(std::string("Reset"), kCommandRow);
    // A file size limit makes the write fail part-way, as a full disk would.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = script().Save(path);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readBytes(path), "1Load\r\n2Block 1\r\n");
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], "Error while saving the script\n" + path + ": File too large") << "the system's reason";
}

// A full disk: a small filesystem of our own (root can mount one; elsewhere the case is skipped).
TEST_F(FilesTest, ASaveOntoAFullDiskSaysSoAndKeepsThePreviousFile) {
    const std::string disk = folder_.file("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "no small filesystem can be mounted here";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{disk};
    const std::string path = disk + "/status.txt";
    writeBytes(path, "old\r\n");
    for (int i = 0; i < 1000; ++i) session().status().AddStatus(std::string(64, 'x'));
    recorder_->clear();
    EXPECT_FALSE(program::SaveStatus(session().status(), path, ui_));
    EXPECT_EQ(readBytes(path), "old\r\n");
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], "Error while saving the status\n" + path + ": No space left on device");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(disk)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1) << "the temporary file is gone";
}

// A save replaces only a regular file: a FIFO (or a device) in the target's place, directly or through a
// link, is refused and nothing on disk changes; a link to a regular file saves into what it names.
TEST_F(FilesTest, ASaveNeverReplacesWhatIsNotARegularFile) {
    session().status().AddStatus(std::string("a line"));
    const std::string fifo = folder_.file("fifo"), folder = folder_.file("folder");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), folder_.file("to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink(folder.c_str(), folder_.file("to-folder").c_str()), 0);
    struct Case {
        const char* name;
        mode_t type;  // what stands at the name, unchanged afterwards
        const char* reason;
    };
    const Case cases[] = {
        {"fifo", S_IFIFO, "it is not a regular file"},
        {"to-fifo", S_IFLNK, "it is not a regular file"},
        {"folder", S_IFDIR, "it is a folder"},
        {"to-folder", S_IFLNK, "it is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->clear();
        const std::string path = folder_.file(c.name);
        EXPECT_FALSE(program::SaveStatus(session().status(), path, ui_));
        EXPECT_FALSE(script().Save(path));
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Error while saving the status\n" + path + ": " + c.reason,
                                                        "Error while saving the script\n" + path + ": " + c.reason}));
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & S_IFMT, c.type);
    }
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    const std::string target = folder_.file("target.txt"), link = folder_.file("to-target");
    writeBytes(target, "old\r\n");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_TRUE(program::SaveStatus(session().status(), link, ui_));
    EXPECT_EQ(readBytes(target), "a line\r\n");
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link still names the file";
}

// In a writable folder a save replaces the file with a new one by a rename (so a failure leaves the old
// file whole); in a folder that takes no new file, a file that may be written is written in place, and
// one that may not be written is not. Run as another user, since root may write anything.
TEST_F(FilesTest, AFolderThatTakesNoNewFileIsWrittenInPlaceOnlyWhereTheFileMayBe) {
    session().status().AddStatus(std::string("new"));
    const std::string open = folder_.file("open.txt");
    writeBytes(open, "old\r\n");
    struct stat before {}, after {};
    ASSERT_EQ(::stat(open.c_str(), &before), 0);
    EXPECT_TRUE(program::SaveStatus(session().status(), open, ui_));
    ASSERT_EQ(::stat(open.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a writable folder gets a new file, renamed into place";
    EXPECT_EQ(readBytes(open), "new\r\n");

    const std::string closed = folder_.file("closed"), writable = closed + "/writable.txt",
                      readOnly = closed + "/read-only.txt";
    ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
    writeBytes(writable, "old\r\n");
    writeBytes(readOnly, "old\r\n");
    ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    ASSERT_EQ(::stat(writable.c_str(), &before), 0);
    // Each save in a child process; as root that child becomes nobody first.
    auto saveAs = [&](const std::string& path) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
            ::_exit(program::SaveStatus(session().status(), path, ui_) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(saveAs(writable), 0);
    EXPECT_EQ(readBytes(writable), "new\r\n");
    ASSERT_EQ(::stat(writable.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(saveAs(readOnly), 1);
    EXPECT_EQ(readBytes(readOnly), "old\r\n");
    ::chmod(closed.c_str(), 0700);
}

// Memory follows the text: a status file of nothing but line ends costs a few bytes a line while it is
// read and held, and emptying the log gives it back.
TEST_F(FilesTest, AStatusFileOfEmptyLinesCostsLittleMoreThanItsSize) {
    constexpr size_t kSize = size_t(16) << 20;
    const std::string path = folder_.file("empty-lines.txt");
    writeBytes(path, std::string(kSize, '\n'));
    program::StatusLog& log = session().status();
    log.ClearStatus();
    const size_t before = heapInUse();
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    [[maybe_unused]] const long peakBefore = usage.ru_maxrss;  // kilobytes; not judged under the sanitizer
    ASSERT_TRUE(program::OpenStatus(log, path, ui_)) << (boxTexts().empty() ? "" : boxTexts()[0]);
    EXPECT_EQ(log.lineCount(), int(kSize));
    const size_t held = heapInUse() - before;
    EXPECT_LE(held, 5 * kSize) << "held while open";
#if !defined(__SANITIZE_ADDRESS__)
    // The peak of the whole read (the sanitizer's shadow memory would count as well).
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LE(size_t(usage.ru_maxrss - peakBefore) * 1024, 8 * kSize) << "the peak while reading";
#endif
    log.ClearStatus();
    EXPECT_LT(heapInUse(), before + (size_t(8) << 20)) << "emptying the log gives the memory back";
    // And a read of its lines the ordinary way comes back to the same once the log is new again.
    ASSERT_TRUE(program::OpenStatus(log, path, ui_));
    session().status().ClearStatus();
    EXPECT_LT(heapInUse(), before + (size_t(8) << 20));
}

TEST_F(FilesTest, SavingIntoAMissingFolderFailsAndCreatesNothing) {
    const std::string path = folder_.file("no/such/folder/s.txt");
    EXPECT_FALSE(program::SaveStatus(session().status(), path, ui_));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(recorder_->shown().size(), 1u);
    EXPECT_EQ(recorder_->shown()[0].text.rfind("Error while saving the status\n", 0), 0u);
    EXPECT_EQ(recorder_->shown()[0].caption, "Error");
}

TEST_F(FilesTest, StatusFileRoundTrip) {
    session().status().AddStatus(std::string("a"));
    session().status().AddStatus(std::string("b"));
    const std::string path = folder_.file("status.txt");
    EXPECT_TRUE(program::SaveStatus(session().status(), path, ui_));
    EXPECT_EQ(readBytes(path), "a\r\nb\r\n");
    session().status().ClearStatus();
    EXPECT_TRUE(program::OpenStatus(session().status(), path, ui_));
    EXPECT_EQ(statusLines(), (std::vector<std::string>{"a", "b"}));
    writeBytes(path, "");
    EXPECT_TRUE(program::OpenStatus(session().status(), path, ui_));
    EXPECT_EQ(statusLines().size(), 2u);
    EXPECT_FALSE(program::OpenStatus(session().status(), folder_.file("missing.txt"), ui_));
    EXPECT_EQ(statusLines().size(), 2u);
}

}  // namespace
}  // namespace jbxtest
