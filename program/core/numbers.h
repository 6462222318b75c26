// Whole numbers typed by the user or written in a script.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace program {

// A whole number from text: numeric text in the user's locale (decimal separator, exponent), a fraction
// rounded to the nearest (halves to even); nothing when it is no number or lies outside the 16-bit range.
std::optional<int16_t> ToInteger16(const QString& text);

}  // namespace program
