#include "firmware_hex.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "usbfn/protocol.h"

namespace loader::hex {

namespace {

[[noreturn]] void fail(const std::string& name, int line, const std::string& what) {
    throw HexError(name + (line ? ":" + std::to_string(line) : std::string()) + ": " + what);
}

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

std::vector<HexRecord> parseIntelHex(std::string_view text, const std::string& name) {
    std::vector<HexRecord> records;
    bool ended = false;
    int lineNumber = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        if (line.empty()) continue;
        if (ended) fail(name, lineNumber, "data after the end-of-file record");
        if (line[0] != ':') fail(name, lineNumber, "a record must start with ':'");
        if (line.size() % 2 != 1 || line.size() < 11) fail(name, lineNumber, "a record must be ':' and at least 5 hex byte pairs");
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < line.size(); i += 2) {
            int hi = nibble(line[i]), lo = nibble(line[i + 1]);
            if (hi < 0 || lo < 0) fail(name, lineNumber, "not a hex digit");
            bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        const size_t count = bytes[0];
        if (bytes.size() != count + 5) fail(name, lineNumber, "the byte count does not match the record's length");
        uint8_t sum = 0;
        for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) fail(name, lineNumber, "checksum mismatch");
        const uint16_t address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
        const uint8_t type = bytes[3];
        switch (type) {
        case 0x00: {
            if (count == 0) fail(name, lineNumber, "a data record without data");
            if (count > 16) fail(name, lineNumber, "a data record of " + std::to_string(count) + " bytes (at most 16 fit a table record)");
            if (address + count > 0x10000) fail(name, lineNumber, "a data record runs past address 0xFFFF");
            HexRecord record;
            record.address = address;
            record.data.assign(bytes.begin() + 4, bytes.begin() + 4 + count);
            record.line = lineNumber;
            records.push_back(std::move(record));
            break;
        }
        case 0x01:
            if (count != 0) fail(name, lineNumber, "an end-of-file record with data");
            ended = true;
            break;
        case 0x02:
        case 0x04:
            if (count != 2) fail(name, lineNumber, "an address record must carry 2 bytes");
            if (bytes[4] != 0 || bytes[5] != 0)
                fail(name, lineNumber, "an address above 0xFFFF (the micro-controller has 16-bit addresses)");
            break;
        case 0x03:
        case 0x05: break;  // a start address: the chip starts at 0 whatever the file says
        default: fail(name, lineNumber, "unknown record type " + std::to_string(type));
        }
    }
    if (!ended) fail(name, 0, "no end-of-file record");
    return records;
}

TableShape deviceTableShape() {
    TableShape shape;
    shape.name = "DeviceFirmwareTable";
    shape.dataRecords = 484;
    shape.dataBytes = 6552;
    shape.stretches = {{0x0000, 0x0002}, {0x0033, 0x0035}, {0x0043, 0x0045},
                       {0x004B, 0x004D}, {0x0053, 0x0055}, {0x0080, 0x1A08}};
    shape.firstAddress = 0x19C2;
    shape.firstLength = 10;
    shape.fullRecords = 376;
    shape.highestAddress = board::InternalMemoryTop;
    return shape;
}

TableShape helperTableShape() {
    TableShape shape;
    shape.name = "HelperFirmwareTable";
    shape.dataRecords = 59;
    shape.dataBytes = 792;
    shape.stretches = {{0x0000, 0x0005}, {0x0043, 0x0045}, {0x0080, 0x038A}, {0x0400, 0x0403}};
    shape.firstAddress = 0x0368;
    shape.firstLength = 16;
    shape.highestAddress = board::InternalMemoryTop;
    return shape;
}

void verifyShape(const std::vector<HexRecord>& records, const TableShape& shape, const std::string& name) {
    const std::string what = name + " (" + shape.name + ")";
    auto mismatch = [&](const std::string& text) { fail(what, 0, text); };
    if (records.size() != shape.dataRecords)
        mismatch(std::to_string(records.size()) + " data records, expected " + std::to_string(shape.dataRecords));
    size_t bytes = 0, full = 0;
    for (const HexRecord& r : records) {
        bytes += r.data.size();
        full += r.data.size() == 16;
        if (r.address + r.data.size() - 1 > shape.highestAddress)
            fail(name, r.line, "a record above " + hex4(shape.highestAddress));
    }
    if (bytes != shape.dataBytes)
        mismatch(std::to_string(bytes) + " data bytes, expected " + std::to_string(shape.dataBytes));
    if (shape.fullRecords && full != shape.fullRecords)
        mismatch(std::to_string(full) + " records of 16 bytes, expected " + std::to_string(shape.fullRecords));
    if (records.front().address != shape.firstAddress || records.front().data.size() != shape.firstLength)
        mismatch("the first record is " + std::to_string(records.front().data.size()) + " bytes at " +
                 hex4(records.front().address) + ", expected " + std::to_string(shape.firstLength) + " bytes at " +
                 hex4(shape.firstAddress));

    std::vector<const HexRecord*> byAddress;
    for (const HexRecord& r : records) byAddress.push_back(&r);
    std::stable_sort(byAddress.begin(), byAddress.end(),
                     [](const HexRecord* a, const HexRecord* b) { return a->address < b->address; });
    std::vector<std::pair<unsigned, unsigned>> covered;
    for (const HexRecord* r : byAddress) {
        const unsigned first = r->address, last = r->address + unsigned(r->data.size()) - 1;
        if (!covered.empty() && first <= covered.back().second)
            fail(name, r->line, "the record at " + hex4(first) + " overlaps another");
        if (!covered.empty() && first == covered.back().second + 1) covered.back().second = last;
        else covered.emplace_back(first, last);
    }
    std::vector<std::pair<unsigned, unsigned>> expected(shape.stretches.begin(), shape.stretches.end());
    if (covered != expected) {
        std::string text = "the records cover";
        for (auto [first, last] : covered) text += " " + hex4(first) + "-" + hex4(last);
        text += "; expected";
        for (auto [first, last] : expected) text += " " + hex4(first) + "-" + hex4(last);
        mismatch(text);
    }
}

std::string emitTables(const std::vector<HexRecord>& device, const std::vector<HexRecord>& helper,
                       const std::string& deviceSource, const std::string& helperSource) {
    std::ostringstream out;
    auto table = [&out](const std::vector<HexRecord>& records) {
        out << "    {\n";
        for (const HexRecord& r : records) {
            char head[48];
            std::snprintf(head, sizeof head, "        {%2u, 0, 0x%04X, 0, {", unsigned(r.data.size()), r.address);
            out << head;
            for (size_t i = 0; i < 16; ++i) {
                char b[8];
                std::snprintf(b, sizeof b, "%s0x%02X", i ? ", " : "", i < r.data.size() ? r.data[i] : 0);
                out << b;
            }
            out << "}, 0},\n";
        }
        out << "        {0, 0, 0x0000, 1, {}, 0},\n";
        out << "    },\n";
    };
    out << "// Made by jbx4700ldr-tables from " << deviceSource << " and " << helperSource << "; do not edit.\n"
        << "#include \"loader/firmware.h\"\n\n"
        << "namespace loader {\n\n"
        << "const LoaderInitialisedData InitialisedData = {\n";
    table(device);
    out << "    {0, 0},\n";
    table(helper);
    out << "};\n\n}  // namespace loader\n";
    return out.str();
}

}  // namespace loader::hex
