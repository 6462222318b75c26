// The script and status files, byte for byte, and what reading accepts and refuses.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "../program_fixture.h"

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
    EXPECT_EQ(boxTexts()[0].rfind("Error while saving the script\n", 0), 0u);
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
