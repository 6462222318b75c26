// The about box's versions and the system-information tool.
#include "core/about_box.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

#include "automation/registry.h"
#include "core/device_control.h"
#include "core/listings.h"
#include "core/program_ui.h"

namespace program {

namespace {

constexpr const char* kNoValue = "----";

}  // namespace

// The number is an offset from 'A': 3 gives 'A' + 2, which is "C". A revision of 0, which
// ReadAboutRows passes when the read fails, shows as dashes.
std::string HardwareRevisionLetter(int16_t h) {
    if (h < 1 || h > 26) return kNoValue;
    return std::string(1, char('A' + h - 1));
}

AboutRows ReadAboutRows(DeviceControl& control) {
    AboutRows rows;
    rows.caption = "About Veltrix 4700 Controller";
    rows.gui = std::to_string(kProgramMajor) + "." + std::to_string(kProgramMinor);
    rows.ocx = InterpretRevision(control.GetActivexRev().value_or(0)) + "\r\n";
    const bool attached = control.IsDeviceAttached().value_or(false);
    // A failed read and a revision of 0 are treated alike, and both show as dashes. Firmware
    // differs: with a board attached, a failed read is formatted as revision 0.
    const int32_t driver = attached ? control.GetDriverRev().value_or(0) : 0;
    rows.driver = driver != 0 ? InterpretRevision(driver) : kNoValue;
    if (attached) {
        rows.firmware = InterpretFirmRev(control.GetFirmwareRev().value_or(0));
        rows.hardware = HardwareRevisionLetter(control.GetHardwareRev().value_or(0));
    } else {
        rows.firmware = kNoValue;
        rows.hardware = kNoValue;
    }
    return rows;
}

std::string MachineRegistryPath(const std::string& appFolder) {
    // A setting that exists but is empty counts as not set.
    if (const char* setting = std::getenv("JBX_MACHINE_REGISTRY"); setting && *setting) return setting;
    return appFolder + "/machine.reg";
}

bool GetKeyValue(const std::string& registryPath, uint32_t KeyRoot, const std::string& KeyName,
                 const std::string& SubKeyRef, std::string& KeyVal) {
    // The file stands for the local machine's keys only; it is read and never written back.
    constexpr size_t kBufferChars = 1024;
    if (KeyRoot != HKEY_LOCAL_MACHINE) {
        KeyVal.clear();
        return false;
    }
    const automation::RegistryStore keys(registryPath);
    if (!keys.ok() || !keys.keyExists(KeyName)) {
        KeyVal.clear();
        return false;
    }
    // The size test counts the value as stored, before a trailing zero is dropped: 1023 characters
    // pass, 1024 do not.
    auto value = keys.value(KeyName, SubKeyRef);
    // The value with its terminating zero must fit the buffer the query is given.
    if (!value || value->size() + 1 > kBufferChars) {
        KeyVal.clear();
        return false;
    }
    if (!value->empty() && value->back() == '\0') value->pop_back();
    KeyVal = *value;  // every value of the file is a string
    return true;
}

bool DetachedProcessStarter::startDetached(const std::string& program) {
    // The whole string is taken as the program's name, so a path with spaces is not split into
    // arguments.
    return QProcess::startDetached(QString::fromStdString(program), {});
}

void StartSysInfo(const std::string& registryPath, ProcessStarter& starter, ProgramUi& ui) {
    std::string path;
    if (GetKeyValue(registryPath, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", path)) {
        // Once PATH is found the second key is not tried, even when the start fails; control goes
        // on to the message.
        if (starter.startDetached(path)) return;
    } else if (GetKeyValue(registryPath, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO",
                           path)) {
        // This key names a folder rather than the program, so the file name is added and checked
        // to exist before starting it.
        const std::string tool = path + "/MSINFO32.EXE";
        if (QFileInfo(QString::fromStdString(tool)).isFile() && starter.startDetached(tool)) return;
    }
    ui.messageBox(kSysInfoUnavailable, "", 0 /* MB_OK, no icon */);
}

}  // namespace program
