#include "firmware/firmware.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "dialogs/upload_status.h"
#include "command_link.h"
#include "ui/messagebox.h"
#include "base/text.h"
#include "files.h"
#include "usbfn/protocol.h"

namespace jbx {
namespace {

using base::formatString;

constexpr const char* kProgrammed =
    "The device has been successfully programmed and verified.\n"
    "Please cycle power on the device and re-attach before continuing.";

}  // namespace

std::string FirmwareVersionText(uint8_t high, uint8_t low) {
    const int major = high & 0x7F;
    return formatString((high & 0x80) ? "%d.%d (Unreleased)" : "%d.%d", major, int(low));
}

int16_t FirmwareMembers::DownloadCode(const automation::Bstr& FileName) {
    int16_t length = 0;
    {
        std::vector<uint8_t> image;
        length = ReadFirmwareFile(FileName, image);
        if (length == 0) return 0;

        const uint16_t fileRevision = static_cast<uint16_t>(image[5] | image[6] << 8);
        if (!ConfirmFirmwareVersion(fileRevision)) return 2;  // nothing has been written
        if (!WriteEEProm(0, image.data(), length)) return 0;
    }  // the image is released before the verification reads the file again

    control_.SetConfiguration(0);  // its result is not looked at

    if (!VerifyFirmware(FileName)) return 0;  // it has shown its own message

    // Shown even while the control's messages are off: the board must be power-cycled now.
    ui::MessageBox(kProgrammed, "Verification Complete", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return 1;
}

int16_t FirmwareMembers::VerifyFirmware(const automation::Bstr& FileName) {
    std::vector<uint8_t> image;
    const int16_t length = ReadFirmwareFile(FileName, image);
    if (length == 0) return 0;

    CUploadStatusDlg dialog;
    dialog.SetWindowText("Verification Status");
    dialog.ShowWindow();
    dialog.SetPercent(0);

    if (!control_.SendCommand(board::CmdEEPromSeek)) return 0;

    for (int16_t i = 0; i < length; ++i) {
        dialog.SetPercent(int32_t(i) * 100 / length);
        const VendorCommandPacket* reply = control_.QueryCommand(board::CmdEEPromReadByte, 0, 1);
        if (!reply) return 0;
        const uint8_t read = reply->bytes[0];
        if (read != image[i]) {
            // Shown even while the control's messages are off.
            ui::MessageBox(formatString("Byte %d of %d\nRead: 0x%x\nExpected: 0x%x", int(i), int(length), unsigned(read),
                                      unsigned(image[i])),
                           "Verification Error", ui::MB_OK | ui::MB_ICONSTOP);
            return 0;
        }
    }
    return 1;
}

int16_t FirmwareMembers::ReadFirmwareFile(const automation::Bstr& FileName, std::vector<uint8_t>& image) {
    image.clear();
    auto cannotOpen = [&] {
        control_.ShowMessage("Unable to open firmware source file.", ui::MB_OK);
        return int16_t(0);
    };

    // The name is used as the caller gave it.
    files::FileDescriptor file(files::OpenForReading(FileName.text()));
    if (!file) return cannotOpen();
    const auto regularSize = files::RegularFileSize(file.get());
    if (!regularSize) return cannotOpen();

    const long long size = *regularSize;
    if (size == 0) return 0;  // an empty file fails without a message
    // Refused before anything goes to the board: a longer image would wrap its 16-bit count, and a
    // shorter one has no version word.
    if (size > kMaxFirmwareBytes) {
        control_.ShowMessage(formatString("The firmware file is too large: %lld bytes.\nA firmware image holds at most "
                                        "%d bytes.",
                                        size, kMaxFirmwareBytes),
                             ui::MB_OK);
        return 0;
    }
    if (size < kMinFirmwareBytes) {
        control_.ShowMessage(formatString("The firmware file is too short: %lld bytes.\nA firmware image holds at least "
                                        "%d bytes.",
                                        size, kMinFirmwareBytes),
                             ui::MB_OK);
        return 0;
    }

    const auto length = static_cast<int16_t>(size);
    try {
        image.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        control_.ShowMessage("Error while trying to allocate source file buffer", ui::MB_OK);
        return 0;
    }
    if (files::readUpTo(file.get(), image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
        control_.ShowMessage("Error encountered while reading the firmware", ui::MB_OK);
        image.clear();
        image.shrink_to_fit();
        return 0;
    }
    return length;
}

int16_t FirmwareMembers::ConfirmFirmwareVersion(uint16_t fileRevision) {
    const VendorCommandPacket* reply = control_.QueryCommand(board::CmdGetFirmwareRev, 0, 0, 2);
    if (!reply) return 0;  // the link has shown its message

    const uint8_t minor = reply->bytes[0];
    const uint8_t high = reply->bytes[1];
    if (minor == 0 && high == 0) return 1;  // a board at version 0.0 is programmed without asking

    const std::string question =
        "Current Version:\t" + FirmwareVersionText(high, minor) + "\nNew Version:\t" +
        FirmwareVersionText(static_cast<uint8_t>(fileRevision >> 8), static_cast<uint8_t>(fileRevision)) +
        "\nWould you like to load the new firmware?";
    // With the control's messages off nothing is shown and 0 comes back, which counts as No.
    return control_.ShowMessage(question, ui::MB_YESNO) == ui::IDYES ? 1 : 0;
}

int16_t FirmwareMembers::WriteEEProm(int16_t start, const uint8_t* image, int16_t length) {
    CUploadStatusDlg dialog;
    dialog.ShowWindow();
    dialog.SetPercent(0);

    const auto address = static_cast<uint16_t>(start);
    if (!control_.SendCommand(board::CmdEEPromSeek, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)))
        return 0;

    for (int16_t i = 0; i < length; ++i) {
        // Computed before each byte goes out, so a full hundred percent never shows.
        dialog.SetPercent(int32_t(i) * 100 / length);
        if (!control_.SendCommand(board::CmdEEPromWriteByte, image[i], 1)) return 0;  // the link has shown its message
    }
    return 1;
}

}  // namespace jbx
