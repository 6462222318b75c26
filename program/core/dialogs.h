// The logic of the small dialogs, apart from their widgets: the run-configuration fields and their change
// rule, the preview threshold, the EEPROM address and the frequency members that the control may lack.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "core/numbers.h"

namespace program {

class DeviceControl;
class StatusLog;

// One text box of frmConfig with its scroll bar.
struct ConfigField {
    int16_t min;
    int16_t max;
    const char* replacement;
};
inline constexpr ConfigField kCmdDelayField{0, 30000, "0"};
inline constexpr ConfigField kExecDelayField{0, 30000, "0"};
inline constexpr ConfigField kIterationsField{1, 30000, "1"};

// The value the change rule accepts for a box's text (numeric text rounded to a whole number, halves to
// even, within the box's range); nothing when the text must give way to the box's replacement text.
std::optional<int16_t> AcceptConfigText(const QString& text, const ConfigField& field);

// frmAdjust's Apply: the threshold typed or picked, or nothing when it is no number or beyond 16 bits.
std::optional<int16_t> ParseCutoff(const QString& text);
inline constexpr const char* kCutoffRefused = "The threshold must be a number from -32768 to 32767.";

// frmEEPromAdd: the line shown for an address read from the board (line 1 "0x03" for 3, else line 0).
int EEPromLineFor(int16_t address);
// Set Address: sets the address of the line chosen, reads it back, empties the status log and reports
// the read-back.
void SetEEPromAddressAndReport(DeviceControl& control, StatusLog& log, int line);

// The frequency members, called by name because the control does not offer them.
std::optional<int16_t> GetFrequency(DeviceControl& control);
// The main window's SetFrequency: true when the control took the value; false when it lacks the member
// or refused the call.
bool SetFrequency(DeviceControl& control, int16_t intFreq);
// The line of "120 MHZ", "60 MHZ", "30 MHZ", "10 MHZ" that a frequency selects; -1 for none.
int FrequencyLineFor(std::optional<int16_t> frequency);
inline constexpr const char* kFrequencyRefused = "The device control cannot set the frequency.";

}  // namespace program
