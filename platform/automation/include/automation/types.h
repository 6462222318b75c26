// Basic automation types: result codes, GUIDs, variant type tags and automation strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace automation {

using HRESULT = int32_t;
using DISPID = int32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using LCID = uint32_t;

// True is -1, all sixteen bits set, so a bitwise NOT turns it into 0 and back; a true value of 1
// would become -2, which still counts as true.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Codes are written as unsigned hex because those with the top bit set don't fit a positive
// int32_t. The cast keeps the bits, so 0x80004005 becomes -2147467259, and that sign is what
// SUCCEEDED and FAILED test.
constexpr HRESULT hr(uint32_t v) { return static_cast<HRESULT>(v); }
constexpr bool SUCCEEDED(HRESULT h) { return h >= 0; }
constexpr bool FAILED(HRESULT h) { return h < 0; }

constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED accepts it; a comparison with S_OK does not.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hr(0x80004001);
constexpr HRESULT E_ABORT = hr(0x80004004);
constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
constexpr HRESULT E_POINTER = hr(0x80004003);
constexpr HRESULT E_FAIL = hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = hr(0x80070057);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hr(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = hr(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = hr(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = hr(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = hr(0x80020006);
constexpr HRESULT DISP_E_BADVARTYPE = hr(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = hr(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = hr(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = hr(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = hr(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = hr(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hr(0x8002000F);
constexpr HRESULT TYPE_E_REGISTRYACCESS = hr(0x8002801C);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hr(0x8002801D);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = hr(0x80029C4A);
constexpr HRESULT DISP_E_NOTACOLLECTION = hr(0x80020011);
constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = hr(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = hr(0x80040151);
constexpr HRESULT SELFREG_E_TYPELIB = hr(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = hr(0x80040201);
constexpr HRESULT CO_E_CLASSSTRING = hr(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = hr(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = hr(0x800401F9);

// Symbolic name of a code ("DISP_E_UNKNOWNNAME") or its hex form when unknown.
std::string hresultName(HRESULT code);

// The low twelve bits hold the base type, and VT_ARRAY and VT_BYREF are flags added above them.
// Masking with VT_TYPEMASK recovers the base: VT_BYREF | VT_ARRAY | VT_UI1 is 0x6011, and 0x6011 &
// 0x0FFF gives 0x0011, VT_UI1.
enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// Name of a type tag, e.g. "VT_ARRAY|VT_UI1" or "VT_BYREF|VT_VARIANT".
std::string vartypeName(VARTYPE vt);

// The first three fields are numbers in the machine's own byte order, while data4 is a plain byte
// sequence. A default-constructed Guid is all zeros.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    // Accepts "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with or without braces, any letter case.
    static constexpr std::optional<Guid> parse(std::string_view text);
    // Upper-case registry form with braces.
    std::string toString() const;

    friend bool operator==(const Guid&, const Guid&) = default;
};

namespace detail {
// Gives 0 to 15, or -1 for any other character, so callers must check the sign before shifting the
// result.
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace detail

constexpr std::optional<Guid> Guid::parse(std::string_view text) {
    // 38 is the 36-character body plus two braces. Text with just one brace has 37 characters and
    // fails the next length check.
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    // 8-4-4-4-12 hex digits; the dashes sit at fixed places.
    uint8_t bytes[16] = {};
    size_t n = 0;
    // The step varies, one for a dash and two for a digit pair, so the body advances i itself.
    // Each group has an even number of digits, so a pair never straddles a dash, i + 1 stays
    // within the 36 characters, and the 32 digits fill bytes exactly.
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int hi = detail::hexDigit(text[i]);
        int lo = detail::hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[n++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    Guid g;
    // The text puts the highest byte first, so "3F5D1418" yields 0x3F5D1418 whatever the machine's
    // byte order. Widening to uint32_t before shifting keeps a top byte of 0x80 or more out of
    // int's sign bit.
    g.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    g.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    g.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    // The last two groups are copied in text order: "A834-28E5314D326E" starts with 0xA8, 0x34,
    // 0x28.
    for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
    return g;
}

// The GUID literal for constants. Evaluated at compile time where the constant is constexpr (malformed
// text then fails the build); a malformed literal met at run time aborts.
[[noreturn]] void badGuidLiteral(std::string_view text);
constexpr Guid guidOf(std::string_view text) {
    auto g = Guid::parse(text);
    // badGuidLiteral isn't constexpr, so reaching this call during constant evaluation is what
    // stops the build.
    if (!g) badGuidLiteral(text);
    return *g;
}

extern const Guid IID_NULL;
extern const Guid IID_IUnknown;
extern const Guid IID_IDispatch;
extern const Guid IID_IClassFactory;

// Automation string. Held as UTF-16 like the platform's, converted at the edges to UTF-8.
class Bstr {
public:
    Bstr() = default;
    // Not explicit, so a std::u16string converts to a Bstr implicitly; UTF-8 text has to go
    // through fromUtf8.
    Bstr(std::u16string text) : text_(std::move(text)) {}
    static Bstr fromUtf8(std::string_view utf8);
    std::string utf8() const;
    const std::u16string& text() const { return text_; }
    std::u16string& text() { return text_; }
    // Counts UTF-16 code units, not characters: one outside the Basic Multilingual Plane counts as
    // two.
    size_t length() const { return text_.size(); }
    // Compares code unit by code unit, so letter case matters here, unlike in namesEqual.
    friend bool operator==(const Bstr&, const Bstr&) = default;

private:
    std::u16string text_;
};

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

}  // namespace automation
