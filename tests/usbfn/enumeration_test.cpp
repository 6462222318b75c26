// Device-interface enumeration and opening paths: present boards of the class, their paths and the
// detail fetch, and which paths open a board or one of its pipes.
#include <vector>

#include "test_support.h"

using namespace usbfn;
using usbfn_test::SimFixture;

namespace {

// What the device link does: the paths of all present interfaces, in enumeration order.
std::vector<std::u16string> enumeratePaths() {
    std::vector<std::u16string> paths;
    UniqueDevInfo set(SetupDiGetClassDevs(&DeviceInterfaceClassGuid, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    EXPECT_TRUE(set.valid());
    // The loop has no upper limit and ends at the first refusal; any error other than the end of
    // the list is reported as a failure.
    for (uint32_t index = 0;; ++index) {
        DeviceInterfaceData data;
        if (!SetupDiEnumDeviceInterfaces(set.get(), &DeviceInterfaceClassGuid, index, &data)) {
            EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
            break;
        }
        uint32_t required = 0;
        // The first of two calls: without a buffer it has to fail, but it stores the size in bytes
        // that the second call needs.
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetail(set.get(), &data, nullptr, 0, &required));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::vector<uint8_t> storage(required);
        auto* detail = reinterpret_cast<DeviceInterfaceDetailData*>(storage.data());
        // The size field must hold the size of the fixed part, not sizeof the structure, or the
        // call below is refused.
        detail->cbSize = kDetailFixedSize;
        EXPECT_TRUE(SetupDiGetDeviceInterfaceDetail(set.get(), &data, detail, required, nullptr));
        // The path is read as text up to its terminating zero, starting at the offset of
        // devicePath inside the raw bytes.
        paths.emplace_back(reinterpret_cast<const char16_t*>(storage.data() + offsetof(DeviceInterfaceDetailData, devicePath)));
    }
    return paths;
}

// The parameter is the number of boards plugged in.
class EnumerationTest : public SimFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EnumerationTest, ListsEveryPresentBoardInPlugOrder) {
    std::vector<std::u16string> expected;
    for (int i = 0; i < GetParam(); ++i) {
        plugBoard();
        // Slots count from 1 on a bus that the fixture has cleared, so three boards are sim-1,
        // sim-2 and sim-3.
        expected.push_back(pathOf("sim-" + std::to_string(i + 1)));
    }
    EXPECT_EQ(enumeratePaths(), expected);
}

// Zero is included because an empty bus must still give a valid set whose first index is already
// past the end.
INSTANTIATE_TEST_SUITE_P(Boards, EnumerationTest, ::testing::Values(0, 1, 2, 3));

class Enumeration : public SimFixture {};

TEST_F(Enumeration, PathHasTheSystemForm) {
    // The path is put together from its arguments alone, with no board on the bus: ids as four
    // lower-case hexadecimal digits, then the location, then the class id in braces.
    EXPECT_EQ(interfacePathFor(0x4A42, 0x3311, "sim-1"),
              u"\\\\?\\usb#vid_4a42&pid_3311#sim-1#{76ace0dc-902f-4449-b405-d7768c1dc48d}");
}

TEST_F(Enumeration, OnlyBoardsWithTheBoardIdsAreListed) {
    simboard::BoardConfig loader;
    loader.productId = board::kDefaultLoaderProductId;
    // The unprogrammed board takes slot sim-1 though it isn't listed, which is why the one path
    // expected is that of sim-2.
    plugBoard(loader);
    plugBoard();
    EXPECT_EQ(enumeratePaths(), std::vector<std::u16string>{pathOf("sim-2")});
}

TEST_F(Enumeration, VendorIdIsASetting) {
    // Overrides, for this test, the null value the fixture gave the same variable.
    usbfn_test::ScopedEnv vid("JBX_USB_VENDOR_ID", "0x1234");
    simboard::BoardConfig config;
    config.vendorId = 0x1234;
    plugBoard(config);
    plugBoard();  // the default vendor id is no longer ours
    // pathOf() uses the default vendor id, so the path for the changed id is built directly.
    EXPECT_EQ(enumeratePaths(), std::vector<std::u16string>{interfacePathFor(0x1234, 0x3311, "sim-1")});
}

TEST_F(Enumeration, NumberingStaysStableWhenAnotherBoardLeaves) {
    plugBoard();
    plugBoard();
    auto third = plugBoard();
    // Opened before the other board leaves, to show that the handle stays tied to its board and
    // not to a position in the list.
    auto handle = open(pathOf("sim-3"));
    ASSERT_TRUE(handle.valid());

    simboard::SimBus::instance().unplug("sim-2");
    // sim-3 moves from index 2 to index 1 but keeps its name, so stored paths stay usable.
    EXPECT_EQ(enumeratePaths(), (std::vector<std::u16string>{pathOf("sim-1"), pathOf("sim-3")}));
    uint8_t packet[3] = {board::CmdFloatMirrors, 0, 0};
    uint32_t returned = 0;
    EXPECT_TRUE(DeviceIoControl(handle.get(), IoctlVendorWrite, packet, 3, packet, 3, &returned));
    EXPECT_EQ(third->requests().size(), 1u);
}

TEST_F(Enumeration, SetIsASnapshotTakenWhenMade) {
    plugBoard();
    UniqueDevInfo set(SetupDiGetClassDevs(&DeviceInterfaceClassGuid, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    // Plugged in after the set was made, so index 1 of that set stays out of range even though two
    // boards are now present.
    plugBoard();
    DeviceInterfaceData data;
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set.get(), &DeviceInterfaceClassGuid, 0, &data));
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set.get(), &DeviceInterfaceClassGuid, 1, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
}

TEST_F(Enumeration, ErrorsOfTheEnumerationCalls) {
    plugBoard();
    const Guid otherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A null class is an error here, whereas an unknown class gives a valid but empty set.
    EXPECT_EQ(SetupDiGetClassDevs(nullptr, DIGCF_DEVICEINTERFACE), INVALID_DEVINFO);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    UniqueDevInfo set(SetupDiGetClassDevs(&DeviceInterfaceClassGuid, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    DeviceInterfaceData data;
    // Asking the set for a class it wasn't made for counts as finding nothing, not as a bad
    // argument; the null class below is the bad argument.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set.get(), &otherClass, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set.get(), nullptr, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DeviceInterfaceData wrongSize;
    // A new DeviceInterfaceData already carries the size the call expects, as the other uses show,
    // so this line is what makes it wrong.
    wrongSize.cbSize = 3;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set.get(), &DeviceInterfaceClassGuid, 0, &wrongSize));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(0x7777, &DeviceInterfaceClassGuid, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Must succeed, because the detail calls below need a filled-in data to work on.
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set.get(), &DeviceInterfaceClassGuid, 0, &data));
    uint32_t required = 0;
    SetupDiGetDeviceInterfaceDetail(set.get(), &data, nullptr, 0, &required);
    std::vector<uint8_t> storage(required);
    auto* detail = reinterpret_cast<DeviceInterfaceDetailData*>(storage.data());

    detail->cbSize = sizeof(DeviceInterfaceDetailData);  // not the fixed part's size
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetail(set.get(), &data, detail, required, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    detail->cbSize = kDetailFixedSize;
    // Starts at 0, so that finding the required size in it later proves the failing call wrote it.
    uint32_t again = 0;
    // Two bytes are one UTF-16 unit, so this buffer misses the fit by a single character. The call
    // fails and still reports the full size.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetail(set.get(), &data, detail, required - 2, &again));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(again, required);
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetail(set.get(), nullptr, detail, required, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Sets are not file handles, and neither survives its own release.
    EXPECT_FALSE(CloseHandle(set.get()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Held as a bare handle because the test releases it twice; a UniqueDevInfo would release it
    // once more on its own.
    const HDEVINFO raw = SetupDiGetClassDevs(&DeviceInterfaceClassGuid, DIGCF_DEVICEINTERFACE);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(raw));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(raw));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Enumeration, OtherClassOrWithoutInterfaceFlagIsAnEmptySet) {
    plugBoard();
    const Guid otherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Each set is enumerated with the class it was made for, so its emptiness comes from how it
    // was made: once by the class, once by the missing interface flag.
    for (auto [guid, flags] : {std::pair{&otherClass, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE},
                               std::pair{&DeviceInterfaceClassGuid, DIGCF_PRESENT}}) {
        UniqueDevInfo set(SetupDiGetClassDevs(guid, flags));
        ASSERT_TRUE(set.valid());
        DeviceInterfaceData data;
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set.get(), guid, 0, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    }
}

// ---- which paths open what ----

struct PathCase {
    // Also becomes the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    std::u16string suffix;   // appended to the board's interface path
    bool replaceWhole;       // suffix is the whole path
    uint32_t expectedError;  // ERROR_SUCCESS: opens
};

class OpenPath : public SimFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(OpenPath, OpensExactlyTheBoardAndItsTwoPipes) {
    plugBoard();
    const auto& c = GetParam();
    // An empty suffix therefore means two things: the board's own path in the Device case, and an
    // empty path in the Empty case.
    const std::u16string path = c.replaceWhole ? c.suffix : pathOf("sim-1") + c.suffix;
    auto handle = open(path);
    if (c.expectedError == ERROR_SUCCESS) {
        EXPECT_TRUE(handle.valid());
    } else {
        EXPECT_FALSE(handle.valid());
        EXPECT_EQ(GetLastError(), c.expectedError);
    }
}

// Well formed, but for a slot that the test leaves empty; this is what separates "not connected"
// from "not found".
const std::u16string kGonePath = u"\\\\?\\usb#vid_4a42&pid_3311#sim-9#{76ace0dc-902f-4449-b405-d7768c1dc48d}";

// The error tells how far a path got. A form the driver doesn't know is not found, a good path to
// an absent board is not connected, and the empty path and the embedded zero have codes of their
// own. Pipe names are matched exactly, case included. EmbeddedNul passes its length of 9 (seven
// characters, the zero, the x), since the string would otherwise end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Paths, OpenPath,
    ::testing::Values(PathCase{"Device", u"", false, ERROR_SUCCESS},
                      PathCase{"OutputPipe", u"\\PIPE00", false, ERROR_SUCCESS},
                      PathCase{"InputPipe", u"\\PIPE01", false, ERROR_SUCCESS},
                      PathCase{"PipeNameTwice", u"\\PIPE00\\PIPE00", false, ERROR_FILE_NOT_FOUND},
                      PathCase{"OtherPipe", u"\\PIPE02", false, ERROR_FILE_NOT_FOUND},
                      PathCase{"LowerCasePipe", u"\\pipe00", false, ERROR_FILE_NOT_FOUND},
                      PathCase{"NoBackslash", u"PIPE00", false, ERROR_FILE_NOT_FOUND},
                      PathCase{"TrailingBackslash", u"\\", false, ERROR_FILE_NOT_FOUND},
                      PathCase{"Empty", u"", true, ERROR_PATH_NOT_FOUND},
                      PathCase{"Unrelated", u"/dev/null", true, ERROR_FILE_NOT_FOUND},
                      PathCase{"BoardGone", kGonePath, true, ERROR_DEVICE_NOT_CONNECTED},
                      PathCase{"PipeOfBoardGone", kGonePath + u"\\PIPE00", true, ERROR_DEVICE_NOT_CONNECTED},
                      PathCase{"Long", std::u16string(300, u'x'), true, ERROR_FILE_NOT_FOUND},
                      PathCase{"EmbeddedNul", std::u16string(u"\\\\?\\usb\0x", 9), true, ERROR_BAD_PATHNAME},
                      PathCase{"LoneSurrogate", std::u16string(1, char16_t(0xD800)), true, ERROR_FILE_NOT_FOUND}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Enumeration, OpenRefusesOtherDispositions) {
    plugBoard();
    // Path and board are both good here, so the refusal can come only from the disposition.
    const HANDLE h = CreateFile(pathOf("sim-1"), GENERIC_READ | GENERIC_WRITE, 0, 2 /* create always */, 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Enumeration, OpeningTheSameBoardTwiceShares) {
    auto simBoard = plugBoard();
    auto a = open(pathOf("sim-1")), b = open(pathOf("sim-1")), pipe = open(pathOf("sim-1") + u"\\PIPE00");
    ASSERT_TRUE(a.valid() && b.valid() && pipe.valid());
    EXPECT_NE(a.get(), b.get());
    // Closing one handle must leave the board open for the other two. Both commands below then
    // arrive, which also shows that a pipe's handle accepts device-control codes.
    a.reset();
    uint8_t packet[3] = {board::CmdFloatMirrors, 0, 0};
    uint32_t returned = 0;
    EXPECT_TRUE(DeviceIoControl(b.get(), IoctlVendorWrite, packet, 3, packet, 3, &returned));
    EXPECT_TRUE(DeviceIoControl(pipe.get(), IoctlVendorWrite, packet, 3, packet, 3, &returned));
    EXPECT_EQ(simBoard->requests().size(), 2u);
}

}  // namespace
