// The record tables in the driver, the images they are made from, and the checks that stop a build
// whose images have the wrong shape.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "firmware_hex.h"
#include "loader/firmware.h"

namespace {

using loader::hex::HexError;
using loader::hex::HexRecord;

// Opens the image in binary mode so that its line ends reach the parser unchanged. A file that
// cannot be opened gives an empty string rather than an error at this point.
std::string readImage(const char* name) {
    std::ifstream in(std::string(JBX_LOADER_FIRMWARE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares a compiled table with the image it was made from. The table must be one entry longer
// than the image, because an end record follows the data. A fatal failure leaves only this helper,
// so the caller still goes on to check its other table.
void expectTableHolds(const loader::FirmwareRecord* table, size_t size, const std::vector<HexRecord>& image) {
    // Fatal because the loop and the end check index the table by the image's size.
    ASSERT_EQ(size, image.size() + 1);
    for (size_t i = 0; i < image.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const loader::FirmwareRecord& r = table[i];
        EXPECT_EQ(r.Type, loader::DataRecord);
        EXPECT_EQ(r.Address, image[i].address);
        // Fatal because Length bounds the byte ranges used in the next two checks.
        ASSERT_EQ(r.Length, image[i].data.size());
        EXPECT_EQ(std::vector<uint8_t>(r.Data, r.Data + r.Length), image[i].data);
        // The unused tail of the 16 data bytes must be zero. A record of 10 bytes leaves 6 such
        // bytes.
        EXPECT_TRUE(std::all_of(r.Data + r.Length, r.Data + 16, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(r.Padding0, 0);
        EXPECT_EQ(r.Padding1, 0);
    }
    // The entry right after the last data record, at index 484 for the 484 records of the device
    // image.
    const loader::FirmwareRecord& end = table[image.size()];
    EXPECT_EQ(end.Type, loader::EndRecord);
    EXPECT_EQ(end.Length, 0);
    EXPECT_EQ(end.Address, 0);
}

TEST(FirmwareTables, HoldTheImagesRecordForRecordInFileOrder) {
    auto device = loader::hex::parseIntelHex(readImage("device.hex"), "device.hex");
    auto helper = loader::hex::parseIntelHex(readImage("helper.hex"), "helper.hex");
    expectTableHolds(loader::DeviceFirmwareTable, std::size(loader::DeviceFirmwareTable), device);
    expectTableHolds(loader::HelperFirmwareTable, std::size(loader::HelperFirmwareTable), helper);
}

TEST(FirmwareTables, LieInTheInitialisedDataInTheirOrderAndForm) {
    const auto* base = reinterpret_cast<const uint8_t*>(&loader::InitialisedData);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(loader::DeviceFirmwareTable), base);
    // The device table has 484 data records and one end record. 485 records of 22 bytes make 10670
    // bytes, and rounding up to a multiple of 4 puts the helper table at 10672.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(loader::HelperFirmwareTable) - base, 10672);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 4, 0u);
    // These two bytes are the gap between the end of the device table and the start of the helper
    // table.
    EXPECT_EQ(base[10670], 0);
    EXPECT_EQ(base[10671], 0);
    // The first device record as bytes: 10 data bytes for 0x19C2, little-endian.
    EXPECT_EQ(base[0], 10);
    EXPECT_EQ(base[1], 0);
    EXPECT_EQ(base[2], 0xC2);
    EXPECT_EQ(base[3], 0x19);
    EXPECT_EQ(base[4], 0);
    const uint8_t* helper = base + 10672;
    // The first helper record has 16 data bytes for 0x0368, so the low address byte 0x68 comes
    // first.
    EXPECT_EQ(helper[0], 16);
    EXPECT_EQ(helper[2], 0x68);
    EXPECT_EQ(helper[3], 0x03);
}

// ---- the image reader ----

struct BadHex {
    const char* name;
    const char* text;
    // A part of the expected message, not the whole of it. It is looked up as a substring.
    const char* complaint;
};

// Found by GoogleTest through argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const BadHex& c, std::ostream* os) { *os << c.name; }

class BadHexTest : public ::testing::TestWithParam<BadHex> {};

TEST_P(BadHexTest, IsRefusedWithTheLineAndTheReason) {
    try {
        loader::hex::parseIntelHex(GetParam().text, "image.hex");
        // Ends the test by returning, not by throwing, so the handler below does not see it.
        FAIL() << "accepted";
    } catch (const HexError& e) {
        EXPECT_NE(std::strstr(e.what(), GetParam().complaint), nullptr) << e.what();
    }
}

// The bytes of a valid record add up to 0 modulo 256: 03 + 02 + 80 + 7B is 0x100, while 7A in the
// Checksum row gives 0xFF. The TooLong, Empty, HighAddress and UnknownType rows carry correct
// checksums, so their complaints can only come from the content.
INSTANTIATE_TEST_SUITE_P(
    Images, BadHexTest,
    ::testing::Values(
        BadHex{"NoColon", "030000000200807B\n:00000001FF\n", "image.hex:1: a record must start with ':'"},
        BadHex{"NotHex", ":03000000020G8079\n:00000001FF\n", "image.hex:1: not a hex digit"},
        BadHex{"CountMismatch", ":0400000002008079\n:00000001FF\n", "the byte count does not match"},
        BadHex{"Checksum", ":030000000200807A\n:00000001FF\n", "image.hex:1: checksum mismatch"},
        BadHex{"TooLong", ":11000000000102030405060708090A0B0C0D0E0F1067\n:00000001FF\n", "a data record of 17 bytes"},
        BadHex{"Empty", ":0000000000\n:00000001FF\n", "a data record without data"},
        BadHex{"HighAddress", ":020000040001F9\n:00000001FF\n", "an address above 0xFFFF"},
        BadHex{"NoEnd", ":030000000200807B\n", "no end-of-file record"},
        BadHex{"AfterEnd", ":00000001FF\n:030000000200807B\n", "image.hex:2: data after the end-of-file record"},
        BadHex{"UnknownType", ":00000006FA\n:00000001FF\n", "unknown record type 6"}),
    [](const auto& test) { return std::string(test.param.name); });

// The text mixes CR LF with LF, has a blank line, and holds a type 04 record with upper address 0
// and a type 03 record. Neither of those two yields an entry, and the data records are not sorted
// by address.
TEST(IntelHex, AcceptsWhatTheFormatAllowsAndKeepsFileOrder) {
    auto records = loader::hex::parseIntelHex(
        ":020000040000FA\r\n:03001000010203E7\r\n\r\n:020000001122CB\n:0400000300000000F9\n:00000001FF\n", "x.hex");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].address, 0x0010);
    EXPECT_EQ(records[0].data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(records[0].line, 2);
    EXPECT_EQ(records[1].address, 0x0000);
}

// ---- the shape check ----

struct ShapeChange {
    const char* name;
    // A plain function pointer, which the captureless lambdas below convert to.
    void (*change)(std::vector<HexRecord>&);
    const char* complaint;
};

void PrintTo(const ShapeChange& c, std::ostream* os) { *os << c.name; }

class ShapeTest : public ::testing::TestWithParam<ShapeChange> {};

TEST_P(ShapeTest, AChangedDeviceImageIsRefused) {
    auto device = loader::hex::parseIntelHex(readImage("device.hex"), "device.hex");
    // The untouched image must pass first, so that the refusal below can be put down to the
    // change.
    EXPECT_NO_THROW(loader::hex::verifyShape(device, loader::hex::deviceTableShape(), "device.hex"));
    GetParam().change(device);
    try {
        loader::hex::verifyShape(device, loader::hex::deviceTableShape(), "device.hex");
        FAIL() << "accepted";
    } catch (const HexError& e) {
        EXPECT_NE(std::strstr(e.what(), GetParam().complaint), nullptr) << e.what();
    }
}

// The changes are narrow. ShortRecord moves one byte to the next record, so the record count and
// the byte total stay the same and only the number of full records drops. AboveInternalMemory
// starts within range, but from 0x1B3A only 6 bytes fit up to 0x1B3F.
INSTANTIATE_TEST_SUITE_P(
    Changes, ShapeTest,
    ::testing::Values(
        ShapeChange{"OneRecordLess", [](auto& r) { r.pop_back(); }, "483 data records, expected 484"},
        ShapeChange{"FirstRecordMoved", [](auto& r) { std::swap(r[0], r[1]); },
                    "the first record is 16 bytes at 0x19CC, expected 10 bytes at 0x19C2"},
        ShapeChange{"ShortRecord", [](auto& r) { r[10].data.pop_back(); r[11].data.push_back(0); },
                    "375 records of 16 bytes, expected 376"},
        ShapeChange{"Overlap", [](auto& r) { r[6].address = uint16_t(r[5].address + 1); }, "overlaps another"},
        ShapeChange{"Gap", [](auto& r) { r[5].address = 0x1B00; }, "the records cover 0x0000-0x0002"},
        ShapeChange{"AboveInternalMemory", [](auto& r) { r[5].address = 0x1B3A; }, "a record above 0x1B3F"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TableTool, ABadImageStopsTheBuildAndLeavesNoSource) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that overlap in time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("jbx4700ldr-tables-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::string device = readImage("device.hex");
        device.erase(0, device.find('\n') + 1);  // the first record gone
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the tool reads it.
        std::ofstream(dir / "device.hex") << device;
    }
    std::string command = std::string(JBX_LOADER_TABLES_TOOL) + " --device " + (dir / "device.hex").string() +
                          " --helper " JBX_LOADER_FIRMWARE_DIR "/helper.hex --output " + (dir / "tables.cpp").string() +
                          " 2>" + (dir / "errors").string();
    int status = std::system(command.c_str());
    EXPECT_NE(status, 0);
    // A file left behind by a failed run could pass for a finished build product.
    EXPECT_FALSE(fs::exists(dir / "tables.cpp"));
    std::ifstream errors(dir / "errors");
    std::string message((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("device.hex (DeviceFirmwareTable): 483 data records, expected 484"), std::string::npos)
        << message;

    // The same output path with both good images must succeed, which shows that the refusal above
    // came from the shortened image and not from the command line or the directory.
    command = std::string(JBX_LOADER_TABLES_TOOL) + " --device " JBX_LOADER_FIRMWARE_DIR "/device.hex --helper " JBX_LOADER_FIRMWARE_DIR
              "/helper.hex --output " + (dir / "tables.cpp").string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(fs::exists(dir / "tables.cpp"));
    fs::remove_all(dir);
}

}  // namespace
