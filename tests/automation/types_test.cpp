// GUID text, result and type names, and the UTF-8/UTF-16 edge.
#include <gtest/gtest.h>

#include "automation/types.h"

using namespace automation;

namespace {

// Being constexpr, this literal has to parse during compilation, so a guidOf that stops working in
// constant expressions breaks the build before any test runs. The round-trip test compares against
// this value, so its digits and the strings there have to change together.
constexpr Guid kCompileTime = guidOf("{3F5D1418-3DE0-437A-A834-28E5314D326E}");
// The last digit pair of the text, 6E, lands in data4[7], so the trailing bytes keep the order in
// which they are written.
static_assert(kCompileTime.data1 == 0x3F5D1418 && kCompileTime.data2 == 0x3DE0 && kCompileTime.data4[7] == 0x6E);

TEST(Guid, ParseAndFormatRoundTrip) {
    const char* forms[] = {
        "{3F5D1418-3DE0-437A-A834-28E5314D326E}",
        "{3f5d1418-3de0-437a-a834-28e5314d326e}",
        "3F5D1418-3DE0-437A-A834-28E5314D326E",
    };
    for (const char* text : forms) {
        auto g = Guid::parse(text);
        ASSERT_TRUE(g) << text;
        EXPECT_EQ(*g, kCompileTime) << text;
        // The output has one fixed form and does not echo the input: lower-case and unbraced text
        // both come back upper-case and in braces.
        EXPECT_EQ(g->toString(), "{3F5D1418-3DE0-437A-A834-28E5314D326E}");
    }
    EXPECT_EQ(Guid{}.toString(), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(Guid::parse(Guid{}.toString()), Guid{});
}

TEST(Guid, MalformedTextIsRefused) {
    const char* bad[] = {
        "",
        "{}",
        "{3F5D1418-3DE0-437A-A834-28E5314D326}",     // a digit short
        "{3F5D1418-3DE0-437A-A834-28E5314D326E",      // no closing brace
        "3F5D1418-3DE0-437A-A834-28E5314D326E}",      // no opening brace
        "(3F5D1418-3DE0-437A-A834-28E5314D326E)",
        "{3F5D14183-DE0-437A-A834-28E5314D326E}",     // dash misplaced
        "{3F5D1418-3DE0-437A-A834-28E5314D326G}",     // not hex
        "{3F5D1418-3DE0-437A-A834+28E5314D326E}",
        " {3F5D1418-3DE0-437A-A834-28E5314D326E}",    // padding
        "{3F5D1418-3DE0-437A-A834-28E5314D326E}x",
        "3F5D14183DE0437AA83428E5314D326E",          // no dashes
    };
    // Braces are accepted as a pair or not at all, and nothing may stand before or after the form.
    for (const char* text : bad) EXPECT_FALSE(Guid::parse(text)) << text;
}

TEST(GuidDeathTest, AMalformedLiteralMetAtRunTimeAborts) {
    const std::string text = "{not-a-guid}";
    // EXPECT_DEATH reads its second argument as a regular expression, so the braces of the message
    // are escaped.
    EXPECT_DEATH(guidOf(text), "malformed GUID literal: \\{not-a-guid\\}");
}

TEST(Guid, InterfaceIdentitiesDiffer) {
    EXPECT_NE(IID_IUnknown, IID_IDispatch);
    EXPECT_NE(IID_IDispatch, IID_IClassFactory);
    EXPECT_NE(IID_IUnknown, IID_NULL);
    EXPECT_EQ(IID_NULL, Guid{});
}

TEST(Names, ResultCodesAndTypeTags) {
    EXPECT_EQ(hresultName(S_OK), "S_OK");
    EXPECT_EQ(hresultName(DISP_E_UNKNOWNNAME), "DISP_E_UNKNOWNNAME");
    EXPECT_EQ(hresultName(SELFREG_E_TYPELIB), "SELFREG_E_TYPELIB");
    // The number itself is pinned here, not just the constant. A code without a name, as in the
    // next line, prints as eight hex digits.
    EXPECT_EQ(hresultName(hr(0x80040200)), "SELFREG_E_TYPELIB");
    EXPECT_EQ(hresultName(hr(0x80041234)), "0x80041234");

    EXPECT_EQ(vartypeName(VT_I2), "VT_I2");
    EXPECT_EQ(vartypeName(VT_ARRAY | VT_UI1), "VT_ARRAY|VT_UI1");
    EXPECT_EQ(vartypeName(VT_BYREF | VT_VARIANT), "VT_BYREF|VT_VARIANT");
    EXPECT_EQ(vartypeName(VT_BYREF | VT_ARRAY | VT_I1), "VT_BYREF|VT_ARRAY|VT_I1");
    EXPECT_EQ(vartypeName(5), "VT_5");
    // A flag bit without a name is appended in hex after the base type, while the known flags
    // stand before it.
    EXPECT_EQ(vartypeName(0x1000 | VT_I2), "VT_I2|0x1000");
}

TEST(Bstr, Utf8RoundTrip) {
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, e acute, euro, an emoji
    Bstr b = Bstr::fromUtf8(text);
    EXPECT_EQ(b.text(), std::u16string(u"A\u00E9\u20AC\U0001F600"));
    // 1 + 2 + 3 + 4 = 10 bytes of UTF-8 become 1 + 1 + 1 + 2 = 5 units.
    EXPECT_EQ(b.length(), 5u);  // the emoji takes two UTF-16 units
    EXPECT_EQ(b.utf8(), text);
}

TEST(Bstr, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"a\x80z", u"a\uFFFDz"},              // stray continuation byte
        {"\xC0\xAF", u"\uFFFD"},              // overlong form of "/"
        {"\xED\xA0\x80", u"\uFFFD"},          // a surrogate encoded in UTF-8
        {"\xE2\x82", u"\uFFFD"},              // truncated at the end
        {"\xE2(x", u"\uFFFD(x"},              // truncated before an ASCII byte
        {"\xF4\x90\x80\x80", u"\uFFFD"},      // above U+10FFFF
        {"\xFF", u"\uFFFD"},
    };
    // One ill-formed sequence gives one U+FFFD, not one for each byte: ED A0 80 becomes a single
    // character. A broken sequence does not swallow what follows, so "(x" survives.
    for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8.size();
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
    EXPECT_EQ(utf16ToUtf8(u"x\xDC00y"), "x\xEF\xBF\xBDy");
}

}  // namespace
