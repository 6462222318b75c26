// The firmware record form and the two record tables the driver carries in its initialised data. The
// tables are made at build time from the images in firmware/*.hex (tools/make_firmware_tables.cpp).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace loader {

// 22 bytes without holes; multi-byte fields little-endian, as the tables were laid down.
struct FirmwareRecord {
    uint8_t Length;     // data bytes in the record, 1 to 16
    uint8_t Padding0;   // 0
    uint16_t Address;   // micro-controller memory address of the first data byte
    uint8_t Type;       // 0 data; anything else ends the table (the end record has 1)
    uint8_t Data[16];   // of which the first Length are sent
    uint8_t Padding1;   // 0
};
static_assert(std::endian::native == std::endian::little, "the record tables are laid down little-endian");
static_assert(sizeof(FirmwareRecord) == 22);
static_assert(offsetof(FirmwareRecord, Length) == 0);
static_assert(offsetof(FirmwareRecord, Address) == 2);
static_assert(offsetof(FirmwareRecord, Type) == 4);
static_assert(offsetof(FirmwareRecord, Data) == 5);
static_assert(offsetof(FirmwareRecord, Padding1) == 21);

constexpr uint8_t DataRecord = 0;
constexpr uint8_t EndRecord = 1;

constexpr size_t DeviceFirmwareDataRecords = 484;
constexpr size_t HelperFirmwareDataRecords = 59;

// The driver's initialised data: the device table first, two bytes to align the helper table.
struct alignas(4) LoaderInitialisedData {
    FirmwareRecord DeviceFirmwareTable[DeviceFirmwareDataRecords + 1];
    uint8_t Alignment[2];
    FirmwareRecord HelperFirmwareTable[HelperFirmwareDataRecords + 1];
};
static_assert(sizeof(LoaderInitialisedData::DeviceFirmwareTable) == 10670);
static_assert(offsetof(LoaderInitialisedData, HelperFirmwareTable) == 10672);
static_assert(sizeof(LoaderInitialisedData::HelperFirmwareTable) == 1320);
static_assert(sizeof(LoaderInitialisedData) == 10672 + 1320);

// Never written: const, so a stray write faults instead of changing what the next board receives.
extern const LoaderInitialisedData InitialisedData;
inline constexpr const auto& DeviceFirmwareTable = InitialisedData.DeviceFirmwareTable;
inline constexpr const auto& HelperFirmwareTable = InitialisedData.HelperFirmwareTable;

}  // namespace loader
