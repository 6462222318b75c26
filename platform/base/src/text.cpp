/*
 * Folds ASCII case and formats text for char and char16_t strings alike, through two templates
 * that the public overloads instantiate. formatString only gathers its arguments and leaves the
 * work to formatStringV.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdio>

namespace base {

namespace {

template <typename Char>
std::basic_string<Char> lowerCopy(std::basic_string_view<Char> text) {
    std::basic_string<Char> out(text);
    for (Char& c : out) c = asciiLower(c);
    return out;
}

template <typename Char>
bool equalFolded(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    // The sizes must match first, because std::equal reads b for as long as a lasts.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](Char x, Char y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace

std::string asciiLowerCopy(std::string_view text) { return lowerCopy(text); }
std::u16string asciiLowerCopy(std::u16string_view text) { return lowerCopy(text); }
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) { return equalFolded(a, b); }
bool equalIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) { return equalFolded(a, b); }

std::string formatStringV(const char* format, va_list args) {
    va_list again;
    // The measuring call uses up args, so the writing call needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    // "%d" with 42 measures 2, and the second call gets 3 bytes to fit the terminator; a
    // formatting error gives an empty string.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string formatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatStringV(format, args);
    va_end(args);
    return text;
}

}  // namespace base
