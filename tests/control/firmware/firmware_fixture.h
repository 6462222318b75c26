// A control on a simulated board, firmware files in a private folder, and a recorder in place of the
// control's dialogs.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "ui/dialog_gateway.h"

namespace jbxtest {

constexpr uint8_t kSeek = 0xE9;
constexpr uint8_t kWriteByte = 0xEA;
constexpr uint8_t kReadByte = 0x92;
constexpr uint8_t kGetFirmwareRev = 0x82;
// What a byte of the simulated EEPROM holds until it is written; the tests compare bytes past an
// image, or the whole EEPROM, with it.
constexpr uint8_t kErased = 0xFF;

// One vendor request as the board received it.
struct VendorRequest {
    bool in = false;
    uint8_t opcode = 0;
    uint16_t value = 0;   // argument 1 | argument 2 << 8
    // Filled from wIndex of the setup packet, where these commands carry the size, not from
    // wLength.
    uint16_t length = 0;  // packet bytes
    friend bool operator==(const VendorRequest&, const VendorRequest&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const VendorRequest& r) {
    char text[64];
    std::snprintf(text, sizeof text, "{%s 0x%02X value 0x%04X n %u}", r.in ? "in" : "out", r.opcode, r.value,
                  unsigned(r.length));
    return os << text;
}

class FirmwareTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        folder_.emplace("jbx-firmware");
        dir_ = folder_->path();
        dialogs_ = std::make_unique<ui::ScopedDialogRecorder>();
    }
    void TearDown() override {
        // The base class goes first, while the recorder and the folder still exist. Both resets
        // also work on an empty holder, so a test may drop dialogs_ itself.
        ControlTest::TearDown();
        dialogs_.reset();
        folder_.reset();
    }

    // An image of `size` bytes with its version word at bytes 5 and 6 (when it has them).
    static std::vector<uint8_t> image(size_t size, uint16_t version = 0x0205) {
        std::vector<uint8_t> bytes(size);
        // As 7 is odd, any 256 bytes in a row all differ, so a byte written one place off is
        // noticed. The pattern starts 3, 10, 17 and repeats after 256 bytes.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        if (size > 6) {
            // Low byte first: 0x0205 puts 0x05 in byte 5 and 0x02 in byte 6, which the version
            // question shows as 2.5.
            bytes[5] = static_cast<uint8_t>(version);
            bytes[6] = static_cast<uint8_t>(version >> 8);
        }
        return bytes;
    }

    std::string writeFile(const std::vector<uint8_t>& bytes, const std::string& name = "firmware.iic") {
        const std::string path = dir_ + "/" + name;
        // The stream closes when the function returns, so the control finds the complete file.
        // Writing the same name again replaces the old contents.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A board at firmware `revision`, opened by the control, its request log cleared.
    std::shared_ptr<simboard::SimBoard> openBoard(uint16_t revision = 0x0102) {
        simboard::BoardConfig config;
        config.firmwareRev = revision;
        auto board = plugBoard(config);
        EXPECT_EQ(i2("GetDevice"), 1);
        // Opening the board leaves requests and perhaps messages behind; with both logs emptied, a
        // test can compare them exactly.
        board->clearRequests();
        recorder_->clear();
        return board;
    }

    static std::vector<VendorRequest> vendorRequests(const simboard::SimBoard& board) {
        std::vector<VendorRequest> out;
        for (const auto& r : board.requests()) {
            // Bits 5 and 6 of bmRequestType give the request type, and 0x40 means vendor. Standard
            // requests and other transfers are left out; bit 7 below is the direction, set for
            // reads.
            if (r.kind != simboard::Request::Kind::Control || (r.setup.bmRequestType & 0x60) != 0x40) continue;
            out.push_back({(r.setup.bmRequestType & 0x80) != 0, r.setup.bRequest, r.setup.wValue, r.setup.wIndex});
        }
        return out;
    }

    static size_t countOpcode(const std::vector<VendorRequest>& requests, uint8_t opcode) {
        size_t n = 0;
        for (const auto& r : requests) n += r.opcode == opcode;
        return n;
    }

    // The tests expect 1 for programmed and verified, 0 for a failure, and 2 when the firmware was
    // left alone or its version could not be read.
    int16_t download(const std::string& path) { return static_cast<int16_t>(i2("DownloadCode", {Variant::bstr(path)})); }
    int16_t verify(const std::string& path) { return static_cast<int16_t>(i2("VerifyFirmware", {Variant::bstr(path)})); }

    // Needs a live dialogs_, so it can't be called once a test has reset it.
    std::vector<ui::DialogRecorder::Window> windows() const { return (*dialogs_)->windows(); }

    // "0% Complete", "14% Complete", ...
    static std::vector<std::string> percentTexts(const std::vector<int>& percents) {
        std::vector<std::string> out;
        for (int p : percents) out.push_back(std::to_string(p) + "% Complete");
        return out;
    }

    std::optional<TempDir> folder_;
    std::string dir_;
    std::unique_ptr<ui::ScopedDialogRecorder> dialogs_;
};

}  // namespace jbxtest
