// Reading the firmware images (Intel HEX) and checking that they have the shape the driver's tables
// must have; writing the tables as C++ source. Used by the build's table generator and by its tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace loader::hex {

// What is wrong with an image, with the file and line where it is wrong.
class HexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HexRecord {
    uint16_t address = 0;
    std::vector<uint8_t> data;  // 1 to 16 bytes
    int line = 0;               // where it stands in the file
};

// The data records of an image in file order: each becomes one table record. 16-bit addresses only
// (segment and linear address records must be 0); start-address records are accepted and ignored; the
// end-of-file record must close the file.
std::vector<HexRecord> parseIntelHex(std::string_view text, const std::string& name);

struct TableShape {
    std::string name;
    size_t dataRecords = 0;
    size_t dataBytes = 0;
    std::vector<std::pair<uint16_t, uint16_t>> stretches;  // first and last address, ascending
    uint16_t firstAddress = 0;
    size_t firstLength = 0;
    size_t fullRecords = 0;  // records of 16 bytes; 0: not checked
    uint16_t highestAddress = 0;
};

TableShape deviceTableShape();  // DeviceFirmwareTable
TableShape helperTableShape();  // HelperFirmwareTable

// Throws HexError naming the first thing that differs from the shape.
void verifyShape(const std::vector<HexRecord>& records, const TableShape& shape, const std::string& name);

// The C++ source of loader::InitialisedData holding both tables, each closed by its end record.
std::string emitTables(const std::vector<HexRecord>& device, const std::vector<HexRecord>& helper,
                       const std::string& deviceSource, const std::string& helperSource);

}  // namespace loader::hex
