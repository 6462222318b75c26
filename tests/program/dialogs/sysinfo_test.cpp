// The about box's system-information lookup: GetKeyValue over the machine's keys file and StartSysInfo's
// order of lookups, the tool started detached, and the one message for every way it can fail.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "core/about_box.h"
#include "core/program_ui.h"
#include "../../support/scoped_env.h"

namespace {

using program::GetKeyValue;
using program::HKEY_LOCAL_MACHINE;

// The tests cover the lookup of values in a keys file, the choice of the system-information tool
// from two entries, and the start of that tool. The fixture writes the keys file and the tool file
// into a temporary folder and passes StartSysInfo a recording starter and a recording user
// interface. A test therefore sets up the files first, calls startSysInfo, and then reads which
// programs were started and which messages appeared. Only the last SysInfoTest uses the real
// process starter.
class RecordingUi : public program::ProgramUi {
public:
    int messageBox(const std::string& text, const std::string& caption, uint32_t style) override {
        boxes.push_back({text, caption, style});
        return ui::IDOK;
    }
    ui::FileDialogAnswer fileDialog(const ui::FileDialogRequest&) override { return {}; }
    void setBusy(bool) override {}
    void showHelp(const std::string&) override {}
    std::vector<ui::MessageRequest> boxes;
};

class RecordingStarter : public program::ProcessStarter {
public:
    // The attempt is recorded before the result is returned, so a start that is made to fail still
    // counts as tried.
    bool startDetached(const std::string& program) override {
        started.push_back(program);
        return succeed;
    }
    std::vector<std::string> started;
    bool succeed = true;
};

constexpr const char* kMsinfo = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr const char* kLocation = "SOFTWARE\\Microsoft\\Shared Tools Location";

class SysInfoTest : public ::testing::Test {
protected:
    std::string keys() const { return dir_.filePath("machine.reg").toStdString(); }
    std::string folder() const { return dir_.path().toStdString(); }
    // The file is opened for writing and so replaced, not appended to. An ASSERT in a helper
    // leaves only the helper, not the test that called it.
    void writeKeys(const std::string& text) {
        QFile f(QString::fromStdString(keys()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    // An empty file is enough, because the recording starter runs nothing and only the file's
    // presence matters.
    void makeTool() {
        QFile f(dir_.filePath("MSINFO32.EXE"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void startSysInfo() { program::StartSysInfo(keys(), starter_, ui_); }
    // The count is asserted first, since indexing the list without a message would be invalid; it
    // also rules out a second message for the same failure.
    void expectUnavailable() {
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_EQ(ui_.boxes[0].text, "System Information Is Unavailable At This Time");
        EXPECT_EQ(ui_.boxes[0].caption, "");  // the program's title
        EXPECT_EQ(ui_.boxes[0].style, ui::MB_OK);
    }
    QTemporaryDir dir_;
    RecordingUi ui_;
    RecordingStarter starter_;
};

TEST_F(SysInfoTest, GetKeyValueReadsStringValuesAndFailsWithAnEmptyTextOnEveryMissingPiece) {
    writeKeys("[SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\n\"PATH\"=\"/usr/bin/hardinfo\"\n\"Empty\"=\"\"\n"
              "\"Long\"=\"" + std::string(1023, 'x') + "\"\n\"TooLong\"=\"" + std::string(1024, 'x') + "\"\n"
              "\"Zero\"=\"ab\\x00\"\n");
    // The value starts with other text, so a call that succeeded without writing to it would be
    // noticed.
    std::string value = "before";
    EXPECT_TRUE(GetKeyValue(keys(), HKEY_LOCAL_MACHINE, kMsinfo, "PATH", value));
    EXPECT_EQ(value, "/usr/bin/hardinfo");
    EXPECT_TRUE(GetKeyValue(keys(), HKEY_LOCAL_MACHINE, "software\\microsoft\\shared tools\\msinfo", "path", value));
    EXPECT_EQ(value, "/usr/bin/hardinfo");  // keys and names compare without regard to case
    EXPECT_TRUE(GetKeyValue(keys(), HKEY_LOCAL_MACHINE, kMsinfo, "Empty", value));
    EXPECT_EQ(value, "");
    // These two lengths mark the limit: 1023 characters are still read in full, while the 1024 of
    // "TooLong" fail in the table below.
    EXPECT_TRUE(GetKeyValue(keys(), HKEY_LOCAL_MACHINE, kMsinfo, "Long", value));
    EXPECT_EQ(value.size(), 1023u);
    EXPECT_TRUE(GetKeyValue(keys(), HKEY_LOCAL_MACHINE, kMsinfo, "Zero", value));
    EXPECT_EQ(value, "ab");  // a terminating zero is dropped

    struct Miss {
        const char* what;
        std::string path;
        uint32_t root;
        std::string key, name;
    };
    const std::vector<Miss> misses{
        {"value longer than the buffer", keys(), HKEY_LOCAL_MACHINE, kMsinfo, "TooLong"},
        {"missing value", keys(), HKEY_LOCAL_MACHINE, kMsinfo, "Other"},
        {"missing key", keys(), HKEY_LOCAL_MACHINE, kLocation, "MSINFO"},
        {"other root", keys(), 0x80000001u, kMsinfo, "PATH"},
        {"missing file", folder() + "/none.reg", HKEY_LOCAL_MACHINE, kMsinfo, "PATH"},
    };
    for (const auto& m : misses) {
        SCOPED_TRACE(m.what);
        // The old text is put back before each call, so the empty value afterwards has to come
        // from the failing call itself and not from the previous round.
        value = "before";
        EXPECT_FALSE(GetKeyValue(m.path, m.root, m.key, m.name, value));
        EXPECT_EQ(value, "");
    }
    // The key's closing bracket is left out. The PATH line is well formed, yet the lookup has to
    // fail.
    writeKeys("[SOFTWARE\\Microsoft\\Shared Tools\\MSINFO\n\"PATH\"=\"/usr/bin/hardinfo\"\n");
    EXPECT_FALSE(GetKeyValue(keys(), HKEY_LOCAL_MACHINE, kMsinfo, "PATH", value));  // a damaged file
}

TEST_F(SysInfoTest, TheKeysFileIsOnlyRead) {
    const std::string text = "[SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\n\"PATH\"=\"/bin/tool\"\n";
    writeKeys(text);
    // With only the owner's read permission left, a lookup that opened the file for writing could
    // be refused; the text is compared afterwards as well.
    QFile::setPermissions(QString::fromStdString(keys()), QFile::ReadOwner);
    std::string value;
    EXPECT_TRUE(GetKeyValue(keys(), HKEY_LOCAL_MACHINE, kMsinfo, "PATH", value));
    QFile f(QString::fromStdString(keys()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), text);
}

TEST_F(SysInfoTest, TheFirstEntryStartsItsToolAndTheSecondIsNotLookedAt) {
    // The second entry is made fully usable too, with its folder and tool file in place, so the
    // single start shows that the first entry wins.
    makeTool();
    writeKeys("[" + std::string(kMsinfo) + "]\n\"PATH\"=\"/usr/bin/hardinfo\"\n[" + kLocation + "]\n\"MSINFO\"=\"" +
              folder() + "\"\n");
    startSysInfo();
    EXPECT_EQ(starter_.started, std::vector<std::string>{"/usr/bin/hardinfo"});
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(SysInfoTest, WithoutTheFirstEntryTheSecondsFolderStartsTheToolFileInIt) {
    makeTool();
    writeKeys("[" + std::string(kLocation) + "]\n\"MSINFO\"=\"" + folder() + "\"\n");
    startSysInfo();
    // The second entry names a folder, not a program, so the tool's file name has to be joined to
    // it.
    EXPECT_EQ(starter_.started, std::vector<std::string>{folder() + "/MSINFO32.EXE"});
    EXPECT_TRUE(ui_.boxes.empty());
}

// Each case gives the keys file's text, whether the tool file exists, what the starter returns,
// and how many starts are expected. In the fourth case the second entry would be usable as well,
// yet only one start is expected: a failed start of the first entry does not fall back to the
// second.
TEST_F(SysInfoTest, EveryFailureEndsInTheOneMessage) {
    struct Case {
        const char* what;
        std::string keys;
        bool tool, starts;
        size_t startsTried;
    };
    const std::string location = "[" + std::string(kLocation) + "]\n\"MSINFO\"=\"" + folder() + "\"\n";
    const std::vector<Case> cases{
        {"no file", "", false, true, 0},
        {"neither entry", "[SOFTWARE\\Other]\n\"PATH\"=\"/bin/x\"\n", false, true, 0},
        {"second entry, no tool file in its folder", location, false, true, 0},
        {"first entry, the start fails", "[" + std::string(kMsinfo) + "]\n\"PATH\"=\"/nowhere/tool\"\n" + location, true,
         false, 1},
        {"second entry, the start fails", location, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so files, recorded starts and messages from the previous
        // case are removed first. An empty text means that no keys file is written at all.
        QFile::remove(QString::fromStdString(keys()));
        QFile::remove(dir_.filePath("MSINFO32.EXE"));
        if (!c.keys.empty()) writeKeys(c.keys);
        if (c.tool) makeTool();
        starter_.started.clear();
        starter_.succeed = c.starts;
        ui_.boxes.clear();
        startSysInfo();
        EXPECT_EQ(starter_.started.size(), c.startsTried);
        expectUnavailable();
    }
}

TEST_F(SysInfoTest, TheRealStarterStartsAProgramWithoutAShellAndReportsAMissingOne) {
    program::DetachedProcessStarter real;
    EXPECT_TRUE(real.startDetached("/bin/true"));
    EXPECT_FALSE(real.startDetached(folder() + "/missing-tool"));
    // The whole text is taken as a program's name, and no such program exists, so the start fails.
    // A shell would have run the part after the semicolon and left the file checked for below.
    EXPECT_FALSE(real.startDetached("true; touch " + folder() + "/shell-ran"));  // no shell reads the text
    EXPECT_FALSE(QFile::exists(dir_.filePath("shell-ran")));
}

// The inner block ends the first override before the second one is made. Without the variable the
// path is the given folder plus "/machine.reg"; with it, the folder plays no part.
TEST(MachineRegistry, ThePathIsASettingWithTheProgramsFolderAsDefault) {
    {
        jbxtest::ScopedEnv unset("JBX_MACHINE_REGISTRY", nullptr);
        EXPECT_EQ(program::MachineRegistryPath("/opt/jbx/bin"), "/opt/jbx/bin/machine.reg");
    }
    jbxtest::ScopedEnv set("JBX_MACHINE_REGISTRY", "/etc/jbx/keys.reg");
    EXPECT_EQ(program::MachineRegistryPath("/opt/jbx/bin"), "/etc/jbx/keys.reg");
}

}  // namespace
