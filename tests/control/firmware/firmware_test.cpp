// DownloadCode and VerifyFirmware against the simulated board's EEPROM, with the progress dialog, the
// version question and the messages recorded; the about box through the recorder; and the one picture
// failure that a host sees as an automation error.
#include <numeric>

#include "firmware_fixture.h"

namespace jbxtest {
namespace {

using ui::DialogRecorder;

constexpr const char* kProgrammed =
    "The device has been successfully programmed and verified.\n"
    "Please cycle power on the device and re-attach before continuing.";

// `to` must not be below `from`: a negative difference would turn into a huge size in the cast.
std::vector<int> range(int from, int to) {  // [from, to)
    std::vector<int> v(static_cast<size_t>(to - from));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// ---- the version question ----

TEST_F(FirmwareTest, BoardAtVersionZeroIsProgrammedWithoutAQuestionAndTheSuccessBoxAlwaysShows) {
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "messages allowed" : "messages off");
        auto board = openBoard(0x0000);
        setMessages(allowed);
        // Makes the configuration word nonzero, so that the 0 read after the download proves a
        // reset and not just an untouched default.
        EXPECT_EQ(i2("EnableParallel", {Variant::i2(1)}), 1);
        const auto bytes = image(300, 0x0205);

        EXPECT_EQ(download(writeFile(bytes)), 1);

        // Only the success box, owned by the control and shown whatever AllowMessageBoxes says.
        const auto shown = recorder_->shown();
        // ASSERT and not EXPECT, because shown[0] is read next and must exist.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, kProgrammed);
        EXPECT_EQ(shown[0].caption, "Verification Complete");
        EXPECT_EQ(shown[0].style, ui::MB_OK | ui::MB_ICONEXCLAMATION);

        const auto eeprom = board->eeprom();
        // The EEPROM is larger than the image, so only its first 300 bytes are compared; the next
        // line checks that the write stopped there.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), eeprom.begin()));
        EXPECT_EQ(eeprom[bytes.size()], kErased);
        EXPECT_EQ(i2("GetConfiguration"), 0);  // the download sets the configuration word to 0
        // The board runs the old firmware until its power is cycled.
        EXPECT_EQ(board->firmwareRev(), 0x0000);
        board->powerCycle();
        EXPECT_EQ(board->firmwareRev(), 0x0205);

        // The control is dropped before its board leaves the bus. With the bus and both recorders
        // emptied too, the second pass begins with one board and its own messages.
        control_.reset();
        bus().clear();
        recorder_->clear();
        (*dialogs_)->clear();
    }
}

TEST_F(FirmwareTest, WithMessagesOffAnotherVersionIsLeftInPlace) {
    auto board = openBoard(0x0102);
    setMessages(false);

    // With messages off the question can't be asked, and the result is the same 2 as for the
    // answer No.
    EXPECT_EQ(download(writeFile(image(100))), 2);

    const auto requests = vendorRequests(*board);
    ASSERT_EQ(requests.size(), 1u);  // the version read, nothing more
    EXPECT_EQ(requests[0], (VendorRequest{true, kGetFirmwareRev, 0, 2}));
    // Compares the whole EEPROM with an equally long run of erased bytes, so a single stray write
    // anywhere would fail.
    EXPECT_EQ(board->eeprom(), std::vector<uint8_t>(board->eeprom().size(), kErased));
    EXPECT_TRUE(recorder_->shown().empty());
    EXPECT_TRUE(windows().empty());
}

// Versions as 16-bit words with the texts expected for them. The low byte is the minor number, the
// low seven bits of the high byte the major number, and the top bit adds "(Unreleased)": 0x8103
// gives 1 and 3, so "1.3 (Unreleased)", and 0xFF0A gives "127.10 (Unreleased)".
struct QuestionCase {
    uint16_t board;
    uint16_t file;
    const char* boardText;
    const char* fileText;
};

TEST_F(FirmwareTest, QuestionShowsBothVersionsAndNoLeavesTheFirmware) {
    const QuestionCase cases[] = {
        {0x8103, 0x0205, "1.3 (Unreleased)", "2.5"},  // reply bytes 3, 0x81
        {0x0102, 0x8103, "1.2", "1.3 (Unreleased)"},
        {0x0001, 0x0000, "0.1", "0.0"},               // asked: only 0.0 on the board skips the question
        {0xFF0A, 0x7F00, "127.10 (Unreleased)", "127.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boardText);
        auto board = openBoard(c.board);
        // Queued before the call, since the question comes up while DownloadCode is still running.
        recorder_->queueAnswer(ui::IDNO);

        EXPECT_EQ(download(writeFile(image(50, c.file))), 2);

        const auto shown = recorder_->shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, std::string("Current Version:\t") + c.boardText + "\nNew Version:\t" + c.fileText +
                                     "\nWould you like to load the new firmware?");
        EXPECT_EQ(shown[0].style, ui::MB_YESNO);
        // The version read is expected here, so only writes and seeks are counted instead of
        // asking for an empty log.
        EXPECT_EQ(countOpcode(vendorRequests(*board), kWriteByte), 0u);
        EXPECT_EQ(countOpcode(vendorRequests(*board), kSeek), 0u);

        control_.reset();
        bus().clear();
        recorder_->clear();
    }
}

// ---- the write and the verification ----

TEST_F(FirmwareTest, ThousandBytesGoOutOneCommandEachAndComeBackTheSameWay) {
    auto board = openBoard(0x0102);
    // The board's version isn't 0.0, so the question appears and needs a Yes before anything is
    // written.
    recorder_->queueAnswer(ui::IDYES);
    const auto bytes = image(1000);

    EXPECT_EQ(download(writeFile(bytes)), 1);

    // The full conversation in order: version read, seek to 0, 1000 writes, seek to 0, 1000 reads,
    // which makes 2003 requests. Any extra, missing or reordered request fails the comparison.
    std::vector<VendorRequest> expected{{true, kGetFirmwareRev, 0, 2}, {false, kSeek, 0x0000, 3}};
    // The shift binds tighter than the or, so this is b | 0x100: the data byte is argument 1 and
    // the count 1 is argument 2. The first byte, 3, goes out as 0x0103.
    for (uint8_t b : bytes) expected.push_back({false, kWriteByte, uint16_t(b | 1 << 8), 3});
    // The position moves on with each byte, so the check has to seek back; without this it would
    // read what follows the image.
    expected.push_back({false, kSeek, 0x0000, 3});
    for (size_t i = 0; i < bytes.size(); ++i) expected.push_back({true, kReadByte, 0x0100, 3});
    EXPECT_EQ(vendorRequests(*board), expected);

    const auto w = windows();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].dialog.resourceId, 202);
    EXPECT_EQ(w[0].caption, "Upload Status");
    EXPECT_EQ(w[1].dialog.resourceId, 202);
    EXPECT_EQ(w[1].caption, "Verification Status");
    for (const auto& window : w) {
        EXPECT_TRUE(window.shown);
        EXPECT_TRUE(window.destroyed);
        // Each whole percentage drawn once; a full hundred never shows.
        EXPECT_EQ(window.paintedTexts(201), percentTexts(range(0, 100)));
    }
    const auto texts = recorder_->texts();
    // The version question comes first and the success box second.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], kProgrammed);
}

// Seven bytes is the smallest image accepted, as it just reaches the version word's second byte.
// The percentage is index * 100 / size rounded down: index 1 gives 14, index 4 gives 57 and index
// 6 gives 85.
TEST_F(FirmwareTest, SevenByteImageShowsItsSevenPercentages) {
    auto board = openBoard(0x0000);

    EXPECT_EQ(download(writeFile(image(7))), 1);

    const auto w = windows();
    ASSERT_EQ(w.size(), 2u);
    for (const auto& window : w) EXPECT_EQ(window.paintedTexts(201), percentTexts({0, 14, 28, 42, 57, 71, 85}));
}

TEST_F(FirmwareTest, LargestImageIsWrittenWhole) {
    auto board = openBoard(0x0000);
    // 32767 is the largest signed 16-bit number; one byte more is refused in a later test.
    const auto bytes = image(32767);

    EXPECT_EQ(download(writeFile(bytes)), 1);

    const auto eeprom = board->eeprom();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), eeprom.begin()));
    const auto w = windows();
    ASSERT_EQ(w.size(), 2u);
    // Here index * 100 goes up to 3,276,600, far past 16 bits. A product cut to 16 bits would
    // spoil this list long before the end.
    EXPECT_EQ(w[0].paintedTexts(201), percentTexts(range(0, 100)));
}

TEST_F(FirmwareTest, MismatchIsReportedEvenWithMessagesOff) {
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "messages allowed" : "messages off");
        auto board = openBoard();
        setMessages(allowed);
        auto bytes = image(40);
        // The two values show how the message prints bytes: lower-case hex without padding, so
        // 0x02 reads "0x2" and 0xC2 reads "0xc2".
        bytes[0] = 0xC2;
        auto onBoard = bytes;
        onBoard[0] = 0x02;
        board->setEeprom(onBoard);

        EXPECT_EQ(verify(writeFile(bytes)), 0);

        const auto shown = recorder_->shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Byte 0 of 40\nRead: 0x2\nExpected: 0xc2");
        EXPECT_EQ(shown[0].caption, "Verification Error");
        EXPECT_EQ(shown[0].style, ui::MB_OK | ui::MB_ICONSTOP);
        EXPECT_EQ(countOpcode(vendorRequests(*board), kReadByte), 1u);  // stops at the first difference
        const auto w = windows();
        // One window only: VerifyFirmware runs the check without the upload dialog.
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].caption, "Verification Status");
        EXPECT_TRUE(w[0].destroyed);

        control_.reset();
        bus().clear();
        recorder_->clear();
        (*dialogs_)->clear();
    }
}

TEST_F(FirmwareTest, MismatchLaterInTheImageCountsFromZero) {
    auto board = openBoard();
    const auto bytes = image(500);
    auto onBoard = bytes;
    // Inverting changes every bit, so the bytes surely differ. Byte 321 of the image is 0xca, and
    // the board holds 0x35.
    onBoard[321] = static_cast<uint8_t>(~onBoard[321]);
    board->setEeprom(onBoard);

    EXPECT_EQ(verify(writeFile(bytes)), 0);

    char expected[96];
    std::snprintf(expected, sizeof expected, "Byte 321 of 500\nRead: 0x%x\nExpected: 0x%x", onBoard[321], bytes[321]);
    EXPECT_EQ(recorder_->texts(), std::vector<std::string>{expected});
    // Indexes 0 to 321 make 322 reads, the differing byte included.
    EXPECT_EQ(countOpcode(vendorRequests(*board), kReadByte), 322u);
}

TEST_F(FirmwareTest, VerifyingTheSameImageSucceedsSilently) {
    auto board = openBoard();
    const auto bytes = image(64);
    board->setEeprom(bytes);

    EXPECT_EQ(verify(writeFile(bytes)), 1);

    // Unlike DownloadCode, a plain check that succeeds shows no box; its progress window still
    // opens and closes.
    EXPECT_TRUE(recorder_->shown().empty());
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].destroyed);
}

// ---- files that are refused ----

TEST_F(FirmwareTest, EmptyFileFailsQuietly) {
    auto board = openBoard();
    const std::string path = writeFile({});

    EXPECT_EQ(download(path), 0);
    EXPECT_EQ(verify(path), 0);

    // An empty file gets no message at all, while files of 1 to 6 bytes are reported as too short.
    EXPECT_TRUE(recorder_->shown().empty());
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(vendorRequests(*board).empty());
}

TEST_F(FirmwareTest, FilesOfTheWrongSizeAreRefusedBeforeAnythingIsSent) {
    struct Case {
        size_t size;
        const char* starts;
    };
    // 65,543 bytes would pass for 7 in a 16-bit count, and 32,768 for a negative one.
    const Case cases[] = {{32768, "The firmware file is too large: 32768 bytes."},
                          {65543, "The firmware file is too large: 65543 bytes."},
                          {6, "The firmware file is too short: 6 bytes."},
                          {1, "The firmware file is too short: 1 bytes."}};
    // Version 0.0 rules out the version question, so the size message is the only text that can be
    // expected.
    auto board = openBoard(0x0000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = writeFile(image(c.size));
        for (const char* member : {"DownloadCode", "VerifyFirmware"}) {
            recorder_->clear();
            EXPECT_EQ(i2(member, {Variant::bstr(path)}), 0) << member;
            const auto texts = recorder_->texts();
            ASSERT_EQ(texts.size(), 1u) << member;
            // rfind with position 0 matches only at the start, so this is a prefix test; the rest
            // of the message is left open.
            EXPECT_EQ(texts[0].rfind(c.starts, 0), 0u) << texts[0];
        }
    }
    EXPECT_TRUE(vendorRequests(*board).empty());
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(board->eeprom(), std::vector<uint8_t>(board->eeprom().size(), kErased));
}

TEST_F(FirmwareTest, FileThatCannotBeOpenedFails) {
    auto board = openBoard(0x0000);
    std::filesystem::create_directory(dir_ + "/folder.iic");
    // A name that doesn't exist, a folder and an empty name all have to end in the same message.
    const std::string names[] = {dir_ + "/missing.iic", dir_ + "/folder.iic", ""};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        for (const char* member : {"DownloadCode", "VerifyFirmware"}) {
            recorder_->clear();
            EXPECT_EQ(i2(member, {Variant::bstr(name)}), 0) << member;
            EXPECT_EQ(recorder_->texts(), std::vector<std::string>{"Unable to open firmware source file."}) << member;
        }
    }
    EXPECT_TRUE(vendorRequests(*board).empty());
}

TEST_F(FirmwareTest, FileNameIsUsedAsGiven) {
    // A relative name is not put behind AppPath: it names the file in the current folder.
    auto board = openBoard(0x0000);
    const auto bytes = image(20);
    writeFile(bytes, "here.iic");
    std::vector<Variant> appPath{Variant::bstr(dir_)};
    // Sets AppPath to the folder that holds here.iic. If the control searched there, the first
    // check below would find the file.
    callId(2, appPath, InvokeKind::PropertyPut);

    EXPECT_EQ(verify("here.iic"), 0);
    EXPECT_EQ(recorder_->texts(), std::vector<std::string>{"Unable to open firmware source file."});

    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back right after the call,
    // before other tests can depend on it.
    std::filesystem::current_path(dir_);
    recorder_->clear();
    board->setEeprom(bytes);
    EXPECT_EQ(verify("here.iic"), 1);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(recorder_->shown().empty());
}

// ---- boards that are missing or fail ----

TEST_F(FirmwareTest, WithoutABoardTheVersionQueryFailsAndNothingIsWritten) {
    const std::string path = writeFile(image(30));

    // The result is 2 and not 0, because the failure comes at the version query, before the upload
    // starts.
    EXPECT_EQ(download(path), 2);
    EXPECT_EQ(recorder_->texts(), std::vector<std::string>{"The device is not attached"});
    EXPECT_TRUE(windows().empty());
}

TEST_F(FirmwareTest, BoardDetachedBeforeTheVerificationClosesTheDialog) {
    auto board = openBoard();
    bus().clear();  // unplugged; the control learns it from IsDeviceAttached
    Variant attached = call("IsDeviceAttached");
    EXPECT_EQ(attached.boolVal(), VARIANT_FALSE);

    EXPECT_EQ(verify(writeFile(image(30))), 0);

    EXPECT_EQ(recorder_->texts(), std::vector<std::string>{"The device is not attached"});
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].caption, "Verification Status");
    EXPECT_TRUE(w[0].shown);
    EXPECT_TRUE(w[0].destroyed);
    // The dialog opens and draws 0% before the first command is tried, so even a check that fails
    // at once leaves one painted text.
    EXPECT_EQ(w[0].paintedTexts(201), percentTexts({0}));
}

TEST_F(FirmwareTest, FailedByteWriteClosesTheDialogAndSkipsTheVerification) {
    auto board = openBoard(0x0000);
    // Address 10 counts from zero, so ten writes succeed before the failing one.
    board->failEepromWriteAt(10);
    const auto bytes = image(200);

    EXPECT_EQ(download(writeFile(bytes)), 0);

    const auto texts = recorder_->texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Error while writing command to device.\nError Msg: ", 0), 0u) << texts[0];
    const auto requests = vendorRequests(*board);
    EXPECT_EQ(countOpcode(requests, kWriteByte), 11u);  // the eleventh failed
    EXPECT_EQ(countOpcode(requests, kSeek), 1u);
    EXPECT_EQ(countOpcode(requests, kReadByte), 0u);
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].caption, "Upload Status");
    EXPECT_TRUE(w[0].destroyed);
    // With 200 bytes each percentage covers two. Byte 10 gives 5, drawn before its write is tried,
    // so 5% appears although that byte failed.
    EXPECT_EQ(w[0].paintedTexts(201), percentTexts({0, 1, 2, 3, 4, 5}));
    // What was written stays written; nothing is undone.
    const auto eeprom = board->eeprom();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 10, eeprom.begin()));
    // The image holds 73 at this place, so an erased byte shows that the failed write stored
    // nothing.
    EXPECT_EQ(eeprom[10], kErased);
}

TEST_F(FirmwareTest, FailedReadDuringTheVerificationClosesTheDialog) {
    auto board = openBoard();
    const auto bytes = image(100);
    board->setEeprom(bytes);
    board->failEepromReadAt(50);

    EXPECT_EQ(verify(writeFile(bytes)), 0);

    const auto texts = recorder_->texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Error while reading from device.\nError Msg: ", 0), 0u) << texts[0];
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].destroyed);
    // With 100 bytes the index equals the percentage, and the text is drawn before the read; the
    // failure at byte 50 therefore leaves 50% as the last one.
    EXPECT_EQ(w[0].paintedTexts(201).back(), "50% Complete");
}

TEST_F(FirmwareTest, FailedSeekClosesTheDialog) {
    auto board = openBoard(0x0000);
    board->failCommand(kSeek);

    EXPECT_EQ(download(writeFile(image(100))), 0);

    // The seek comes before the first byte, so its failure must keep every write from going out at
    // an unknown position.
    EXPECT_EQ(countOpcode(vendorRequests(*board), kWriteByte), 0u);
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].destroyed);
}

// ---- without any user interface ----

TEST_F(FirmwareTest, WithoutAnApplicationTheDialogsShowNothingAndTheMembersStillWork) {
    dialogs_.reset();  // the default gateway, in a process without a QApplication
    auto board = openBoard(0x0000);
    const auto bytes = image(120);

    EXPECT_EQ(download(writeFile(bytes)), 1);
    call("AboutBox");

    const auto eeprom = board->eeprom();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), eeprom.begin()));
    // The message boxes go through recorder_, which is separate from the dialog recorder dropped
    // above, so the success box is still seen.
    EXPECT_EQ(recorder_->texts(), std::vector<std::string>{kProgrammed});
}

// ---- a picture member's write failure, as the host sees it ----

// The one failure that reaches the host as an automation error: a write that fails once the converted
// file exists. A file that cannot be created is a result of 0 and a message instead.
TEST_F(FirmwareTest, ConvertImageWriteFailureReachesTheHostAsAnAutomationError) {
    // /dev/full is a Linux device that opens normally and fails each write with "no space left",
    // just the failure wanted here.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // 98304 bytes is 1024 * 768 / 8, a whole frame at one bit per pixel. A .jbx source is read as
    // it is, so no picture has to be decoded first.
    const std::string source = writeFile(std::vector<uint8_t>(98304, 0x3C), "frame.jbx");
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(dispatchLookup(control(), "ConvertImage", &id), S_OK);
    std::vector<Variant> args{Variant::bstr(source), Variant::bstr("/dev/full"), Variant::i2(0)};
    Variant result;
    ExcepInfo excep;

    // Called through dispatch directly, so that the test gets the error code and the ExcepInfo a
    // host would see.
    EXPECT_EQ(dispatchCall(control(), id, InvokeKind::Method, args, &result, &excep), DISP_E_EXCEPTION);

    // 0x8007 marks a wrapped Windows error, and 0x70 is 112, disk full.
    EXPECT_EQ(excep.scode, hr(0x80070070));  // the disk-full code
    EXPECT_EQ(excep.source, "JBX4700CTRL.JBX4700CtrlCtrl.1");
    EXPECT_NE(excep.description.find("/dev/full"), std::string::npos) << excep.description;
    EXPECT_TRUE(recorder_->shown().empty());

    // The folder doesn't exist, so creation fails before any write: the call returns 0 and shows a
    // message instead of raising an error.
    EXPECT_EQ(i2("ConvertImage", {Variant::bstr(source), Variant::bstr(dir_ + "/no/such/out.jbx"), Variant::i2(0)}),
              0);
    EXPECT_EQ(recorder_->texts(), std::vector<std::string>{"Cannot create output file"});
}

// ---- the about box ----

TEST_F(FirmwareTest, AboutBoxShowsTheSameDialogEachTimeAndChangesNothing) {
    auto board = openBoard();
    // Gives the configuration a value other than 0, so the last check can tell that the about box
    // left it alone.
    EXPECT_EQ(i2("EnableParallel", {Variant::i2(1)}), 1);

    Variant first = call("AboutBox");
    Variant second = call("AboutBox");

    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(second.isEmpty());
    const auto runs = (*dialogs_)->modalRuns();
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& run : runs) {
        EXPECT_EQ(run.resourceId, 1);
        EXPECT_EQ(run.caption, "About Veltrix 4700 Control");
        ASSERT_EQ(run.controls.size(), 4u);
        EXPECT_EQ(run.controls[0].kind, ui::ControlKind::Icon);
        EXPECT_EQ(run.controls[0].text, ":/jbx_ctrl/icon1.ico");
        EXPECT_EQ(run.controls[1].text, "Veltrix 4700 ActiveX Control, Version 2.0");
        EXPECT_EQ(run.controls[3].kind, ui::ControlKind::Button);
        EXPECT_EQ(run.controls[3].text, "OK");
        EXPECT_EQ(run.controls[3].id, 1);
        EXPECT_TRUE(run.controls[3].defaultButton);
    }
    // The third control's text is only compared between the two runs, so its wording can change
    // without breaking this test.
    EXPECT_EQ(runs[0].controls[2].text, runs[1].controls[2].text);
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(recorder_->shown().empty());
    EXPECT_TRUE(vendorRequests(*board).empty());
    EXPECT_EQ(i2("GetConfiguration"), 1);
}

}  // namespace
}  // namespace jbxtest
