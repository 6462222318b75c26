// Result code names, type tag names, GUID text and the UTF-8/UTF-16 conversions at the automation edge.
#include "automation/types.h"

#include <cstdio>
#include <cstdlib>

namespace automation {

// Our own interface identities; nothing outside this system needs to agree with them.
const Guid IID_NULL{};
const Guid IID_IUnknown = guidOf("{5396CEED-22AF-4CD2-933C-E4D8FA1861BD}");
const Guid IID_IDispatch = guidOf("{71F07765-F81D-4C84-9A62-556B702EF8C5}");
const Guid IID_IClassFactory = guidOf("{C776BDC2-F725-45E2-904F-2F2C11CAC815}");

// The view need not end in a null, so the text is printed by its length. The process then aborts,
// so control does not come back to the caller.
void badGuidLiteral(std::string_view text) {
    std::fprintf(stderr, "malformed GUID literal: %.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
}

// A linear search over a fixed table. A code with no entry is still reported, as its eight
// hexadecimal digits, so the caller gets non-empty text for every code.
std::string hresultName(HRESULT code) {
    struct Entry {
        HRESULT code;
        const char* name;
    };
    static constexpr Entry names[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
        {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
        {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
        {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
        {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
        {DISP_E_ARRAYISLOCKED, "DISP_E_ARRAYISLOCKED"},
        {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
        {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
        {DISP_E_NOTACOLLECTION, "DISP_E_NOTACOLLECTION"},
        {TYPE_E_REGISTRYACCESS, "TYPE_E_REGISTRYACCESS"},
        {TYPE_E_LIBNOTREGISTERED, "TYPE_E_LIBNOTREGISTERED"},
        {TYPE_E_CANTLOADLIBRARY, "TYPE_E_CANTLOADLIBRARY"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
        {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
        {SELFREG_E_TYPELIB, "SELFREG_E_TYPELIB"},
        {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
        {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
    };
    for (const auto& e : names)
        if (e.code == code) return e.name;
    char text[16];
    // The cast keeps the bit pattern, so a negative code such as -1 prints as 0xFFFFFFFF. That is
    // ten characters and the null, within the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(code));
    return text;
}

// Builds the name from the outside in: the flags first, then the base type. A by-reference array
// of VT_I4 becomes "VT_BYREF|VT_ARRAY|VT_I4".
std::string vartypeName(VARTYPE vt) {
    std::string name;
    if (vt & VT_BYREF) name += "VT_BYREF|";
    if (vt & VT_ARRAY) name += "VT_ARRAY|";
    const VARTYPE base = vt & VT_TYPEMASK;
    switch (base) {
    case VT_EMPTY: name += "VT_EMPTY"; break;
    case VT_NULL: name += "VT_NULL"; break;
    case VT_I2: name += "VT_I2"; break;
    case VT_I4: name += "VT_I4"; break;
    case VT_BSTR: name += "VT_BSTR"; break;
    case VT_DISPATCH: name += "VT_DISPATCH"; break;
    case VT_ERROR: name += "VT_ERROR"; break;
    case VT_BOOL: name += "VT_BOOL"; break;
    case VT_VARIANT: name += "VT_VARIANT"; break;
    case VT_UNKNOWN: name += "VT_UNKNOWN"; break;
    case VT_I1: name += "VT_I1"; break;
    case VT_UI1: name += "VT_UI1"; break;
    // A base type without a case keeps its number in decimal, so 5 reads "VT_5" and stays
    // distinguishable in a message.
    default: name += "VT_" + std::to_string(base); break;
    }
    // Flag bits outside the three we know would otherwise vanish from the name.
    const VARTYPE unknownFlags = vt & ~(VT_BYREF | VT_ARRAY | VT_TYPEMASK);
    if (unknownFlags) {
        char text[16];
        std::snprintf(text, sizeof text, "|0x%04X", unknownFlags);
        name += text;
    }
    return name;
}

std::string Guid::toString() const {
    // The braces, four hyphens and 32 digits make 38 characters, and the null makes 39. A longer
    // format would be cut off by snprintf without any error here.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

// Goes through utf8ToUtf16, so malformed bytes are replaced and no error reaches the caller.
Bstr Bstr::fromUtf8(std::string_view utf8) { return Bstr(utf8ToUtf16(utf8)); }

// Converts anew on each call. A lone surrogate in the text comes out as U+FFFD, so such text does
// not survive a round trip through UTF-8.
std::string Bstr::utf8() const { return utf16ToUtf8(text_); }

// Malformed input (stray continuation bytes, overlong forms, surrogates encoded in UTF-8, truncated
// sequences) becomes U+FFFD rather than failing: these strings are display and path text.
std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // No UTF-8 sequence yields more UTF-16 units than it has bytes (four bytes give two units), so
    // this one reservation covers the whole result.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        uint32_t cp = 0;
        size_t len = 0;
        // The smallest code point that needs a sequence of this length. A smaller decoded value is
        // an overlong form: C0 80 decodes to 0, below 0x80, and is rejected.
        uint32_t min = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, len = 2, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, len = 3, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, len = 4, min = 0x10000;
        } else {
            // A stray continuation byte or a byte from F8 up cannot start a sequence. One byte is
            // skipped and decoding resumes at the next.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t k = 1;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and ends as 0xE9. The loop
        // stops at the end of input or at the first byte that is no continuation, leaving k as the
        // count of bytes consumed.
        for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Skips only the bytes that belonged to the bad sequence. In E2 82 41 the first two
            // become one U+FFFD and 41 is read again as "A"; skipping the full length would
            // swallow it.
            i += k;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits a code point above the 16-bit range into a surrogate pair. U+1F600 leaves
            // 0xF600, whose upper ten bits give D83D and lower ten bits DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // Exact for ASCII only. Other units need up to three bytes each, so the string may still grow.
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t cp = utf16[i];
        // The length test comes before the read of the next unit, so a high surrogate at the very
        // end falls through to the lone surrogate branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // The reverse of the split in utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra increment below steps over the low half, which would otherwise be
            // read again as a lone surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // The shift binds tighter than the or. For 0xE9 the lead byte is C0 | 3 = C3 and the
            // next is 80 | 29 = A9.
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Three bytes, which is also the path of a replaced surrogate: U+FFFD is written as EF
            // BF BD.
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace automation
