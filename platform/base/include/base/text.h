// Text helpers without a locale: ASCII case folding, as file names and registry keys compare, and
// printf into a string of whatever length the text needs.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace base {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// A copy with A-Z made a-z; every other character, non-ASCII included, stays as it is.
std::string asciiLowerCopy(std::string_view text);
std::u16string asciiLowerCopy(std::u16string_view text);
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);
bool equalIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// printf into a string, never cut short.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace base
