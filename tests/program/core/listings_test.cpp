// The revision formatters.
#include <gtest/gtest.h>

#include "core/listings.h"

namespace {

TEST(Listings, InterpretFirmRev) {
    EXPECT_EQ(program::InterpretFirmRev(0x0104), "1.4");
    EXPECT_EQ(program::InterpretFirmRev(int16_t(0x8104)), "1.4 (Unreleased)");
    EXPECT_EQ(program::InterpretFirmRev(0x0180), "1.128");
    EXPECT_EQ(program::InterpretFirmRev(0), "0.0");
    EXPECT_EQ(program::InterpretFirmRev(0x01FF), "1.255");
    EXPECT_EQ(program::InterpretFirmRev(int16_t(0x8203)), "2.3 (Unreleased)");
}

TEST(Listings, InterpretRevision) {
    EXPECT_EQ(program::InterpretRevision(0x00010004), "1.4");
    // Without the top bit nothing is left, which counts as no revision; the 16-bit form prints
    // "0.0" for zero instead.
    EXPECT_EQ(program::InterpretRevision(int32_t(0x80000000u)), "----");
    EXPECT_EQ(program::InterpretRevision(0), "----");
    EXPECT_EQ(program::InterpretRevision(0x0002FFFF), "2.65535");
    EXPECT_EQ(program::InterpretRevision(int32_t(0x80010004u)), "1.4 (Unreleased)");
}

}  // namespace
