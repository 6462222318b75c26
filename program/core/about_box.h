// The about box's logic: the version rows read once from the control, and the system-information tool
// looked up in the machine's keys (a file in the class registry's format whose path is a setting) and
// started as a detached process.
#pragma once

#include <cstdint>
#include <string>

namespace program {

class DeviceControl;
class ProgramUi;

inline constexpr int kProgramMajor = 1;  // the program's version, shown as "1.4"
inline constexpr int kProgramMinor = 4;

struct AboutRows {
    std::string caption;  // "About Veltrix 4700 Controller"
    std::string gui, ocx, driver, firmware, hardware;
};

// Reads, in this order, GetActivexRev, IsDeviceAttached, and with a board GetDriverRev, GetFirmwareRev and
// GetHardwareRev.
AboutRows ReadAboutRows(DeviceControl& control);
// "A" to "Z" for 1 to 26, else "----".
std::string HardwareRevisionLetter(int16_t h);

// The predefined key that the machine's keys stand under.
inline constexpr uint32_t HKEY_LOCAL_MACHINE = 0x80000002;

// The machine's keys: the file named by the setting JBX_MACHINE_REGISTRY, else "machine.reg" in the
// program's folder. The install step records the desktop's system-information tool there.
std::string MachineRegistryPath(const std::string& appFolder);

// Reads one string value below HKEY_LOCAL_MACHINE of the file at `registryPath`; the keys are only read.
// False (and KeyVal "") when the file, key or value is missing or cannot be read.
bool GetKeyValue(const std::string& registryPath, uint32_t KeyRoot, const std::string& KeyName,
                 const std::string& SubKeyRef, std::string& KeyVal);

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts the program without a shell and without waiting for it; false when it could not start.
    virtual bool startDetached(const std::string& program) = 0;
};

// Starts processes with QProcess::startDetached (no arguments, no shell).
class DetachedProcessStarter : public ProcessStarter {
public:
    bool startDetached(const std::string& program) override;
};

inline constexpr const char* kSysInfoUnavailable = "System Information Is Unavailable At This Time";

void StartSysInfo(const std::string& registryPath, ProcessStarter& starter, ProgramUi& ui);

}  // namespace program
