/*
 * Reads the text as a double in the user's locale, without group separators, then rounds and
 * range-checks it before narrowing to 16 bits.
 */
#include "core/numbers.h"

#include <cmath>
#include <limits>

#include <QLocale>

namespace program {

std::optional<int16_t> ToInteger16(const QString& text) {
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    const double rounded = std::nearbyint(value);  // the default rounding mode: halves to even
    // Checked after rounding: 32767.4 becomes 32767 and passes, 32767.5 becomes 32768 and is
    // refused.
    if (rounded < std::numeric_limits<int16_t>::min() || rounded > std::numeric_limits<int16_t>::max())
        return std::nullopt;
    return static_cast<int16_t>(rounded);
}

}  // namespace program
