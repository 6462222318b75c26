// ASCII case folding (names, keys, passwords compare this way) and printf into a string.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace {

TEST(AsciiCase, OnlyAToZFold) {
    // The characters @, [, ` and { are the direct neighbours of A, Z, a and z, so a range check
    // that is off by one would change one of them.
    EXPECT_EQ(base::asciiLowerCopy(std::string_view("CLSID\\{3F5D}-Az@[`{")), "clsid\\{3f5d}-az@[`{");
    // Letters outside ASCII stay as they are, in either width.
    EXPECT_EQ(base::asciiLowerCopy(std::string_view("\xC3\x89T\xC3\x89")), "\xC3\x89t\xC3\x89");
    EXPECT_EQ(base::asciiLowerCopy(std::u16string_view(u"\u00C9T\u0130.BMP")), u"\u00C9t\u0130.bmp");

    struct Case {
        std::string a, b;
        bool equal;
    };
    // "[" and "{" differ by 0x20, just as "A" and "a" do, and so do "@" and "`". A comparison that
    // merely ignored that bit would call them equal.
    const Case cases[] = {
        {"wavel", "WaVeL", true}, {"", "", true}, {"wavel", "wave", false}, {"[", "{", false}, {"@", "`", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::equalIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(base::equalIgnoringAsciiCase(std::u16string(c.a.begin(), c.a.end()), std::u16string(c.b.begin(), c.b.end())),
                  c.equal)
            << c.a << " " << c.b;
    }
    EXPECT_FALSE(base::equalIgnoringAsciiCase(u"\u00E9", u"\u00C9"));
}

TEST(FormatString, IsNeverCutShort) {
    const std::string long1(600, 'x');
    // The result has 1 + 600 + 4 = 605 characters, so a fixed buffer of a few hundred would cut
    // it.
    EXPECT_EQ(base::formatString("[%s] %d", long1.c_str(), 42), "[" + long1 + "] 42");
    EXPECT_EQ(base::formatString("%s", ""), "");
    EXPECT_EQ(base::formatString("%d.%d (Unreleased)", 1, 7), "1.7 (Unreleased)");
    EXPECT_EQ(base::formatString("0x%04X %04o", 0x3311u, 0664u), "0x3311 0664");
}

}  // namespace
