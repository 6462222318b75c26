// The small dialogs' logic.
#include "core/dialogs.h"

#include <QLocale>

#include <cmath>
#include <limits>

#include "core/device_control.h"
#include "core/status_log.h"

namespace program {

std::optional<int16_t> AcceptConfigText(const QString& text, const ConfigField& field) {
    const auto value = ToInteger16(text);
    if (!value || *value < field.min || *value > field.max) return std::nullopt;
    return value;
}

std::optional<int16_t> ParseCutoff(const QString& text) { return ToInteger16(text); }

int EEPromLineFor(int16_t address) { return address == 3 ? 1 : 0; }

void SetEEPromAddressAndReport(DeviceControl& control, StatusLog& log, int line) {
    const int16_t address = line == 1 ? 3 : 1;
    // The read-back alone tells the outcome; a call that fails counts as a failed read.
    int16_t readBack = 0;
    if (control.SetEEPromAddress(address)) readBack = control.GetEEPromAddress().value_or(0);
    log.ClearStatus();
    if (readBack == 1)
        log.AddStatus(std::string("EEProm Address set to 0x01"));
    else if (readBack == 3)
        log.AddStatus(std::string("EEProm Address set to 0x03"));
    else
        log.AddStatus(std::string("Error setting EEProm Address"));
}

std::optional<int16_t> GetFrequency(DeviceControl& control) {
    const auto result = control.invokeByName("GetFrequency", {});
    if (!result) return std::nullopt;
    automation::Variant value;
    if (automation::FAILED(automation::VariantChangeType(&value, &*result, 0, automation::VT_I2))) return std::nullopt;
    return value.iVal();
}

bool SetFrequency(DeviceControl& control, int16_t intFreq) {
    return control.invokeByName("SetFrequency", {automation::Variant::i2(intFreq)}).has_value();
}

int FrequencyLineFor(std::optional<int16_t> frequency) {
    if (!frequency) return -1;
    switch (*frequency) {
    case 120: return 0;
    case 60: return 1;
    case 30: return 2;
    case 10:
    case 0: return 3;
    default: return -1;
    }
}

}  // namespace program
