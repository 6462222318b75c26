// The block-list parser as a pure function: which blocks run, in order, and which fault ends the list.
#include <gtest/gtest.h>

#include "core/block_list.h"

namespace program {
namespace {

using Blocks = std::vector<int16_t>;

struct Case {
    const char16_t* list;
    Blocks blocks;
    BlockListFault fault;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << QString::fromUtf16(c.list).toStdString() << '"'; }

class BlockListCases : public ::testing::TestWithParam<Case> {};

TEST_P(BlockListCases, RunsTheClosedItemsAndStopsAtTheFirstFault) {
    const Case& c = GetParam();
    const BlockList parsed = ParseBlockList(QString::fromUtf16(c.list));
    EXPECT_EQ(parsed.blocks(), c.blocks);
    EXPECT_EQ(parsed.fault, c.fault);
}

constexpr auto None = BlockListFault::None;
constexpr auto Blank = BlockListFault::Blank;
constexpr auto Range = BlockListFault::OutOfRange;
constexpr auto Invalid = BlockListFault::InvalidCharacter;

INSTANTIATE_TEST_SUITE_P(
    Lists, BlockListCases,
    ::testing::Values(
        // ranges, in order, also overlapping and reversed ones
        Case{u"1-3,5", {1, 2, 3, 5}, None}, Case{u"5", {5}, None}, Case{u"2,1-3", {2, 1, 2, 3}, None},
        Case{u"1-3-5", {3, 4, 5}, None}, Case{u"3-3", {3}, None},
        Case{u"1-16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, None},
        Case{u"3-1", {}, Invalid}, Case{u"1-3,5-2", {1, 2, 3}, Invalid},
        // leading zeros and leading blanks
        Case{u"03", {3}, None}, Case{u"010", {10}, None}, Case{u"   3", {3}, None}, Case{u"00016", {16}, None},
        // empty lists and empty items
        Case{u"", {}, Blank}, Case{u"   ", {}, Blank}, Case{u"1-", {}, Range}, Case{u"-2", {}, Range},
        Case{u",1", {}, Range}, Case{u"1,2,", {1, 2}, Range}, Case{u"1,,2", {1}, Range},
        // numbers outside 1 to 16, also past the 16-bit range
        Case{u"0", {}, Range}, Case{u"00", {}, Range}, Case{u"17", {}, Range}, Case{u"40000", {}, Range},
        Case{u"32767", {}, Range}, Case{u"32768", {}, Range}, Case{u"99999999999999999999", {}, Range},
        Case{u"1,65537", {1}, Range}, Case{u"2-0", {}, Range},
        // stray characters: after a valid number, or at the start of an item
        Case{u"1a", {}, Invalid}, Case{u"a1", {}, Range}, Case{u"3 ", {}, Invalid}, Case{u"1 -3", {}, Invalid},
        Case{u"1, 2", {1}, Range}, Case{u"1;2", {}, Invalid}, Case{u"1-2,3\t", {1, 2}, Invalid},
        Case{u"\u0661", {}, Range}, Case{u"1\u0662", {}, Invalid}));

TEST(BlockListFilter, KeepsDigitsCommasAndDashesInOrder) {
    const struct {
        QString in, out;
    } cases[] = {
        {"1-3,5", "1-3,5"},
        {"1a-3", "1-3"},
        {"abc", ""},
        {" 1, 2 ", "1,2"},
        {"", ""},
        {QString::fromUtf8("1\u0663\uFF12;2"), "12"},  // other scripts' digits do not pass
        {"3.5+-", "35-"},
    };
    for (const auto& c : cases) EXPECT_EQ(FilterBlockList(c.in), c.out) << c.in.toStdString();
}

TEST(BlockListMessages, EveryFaultHasItsTextAndTitle) {
    EXPECT_EQ(BlockListFaultText(Blank), "The block field must not be blank.");
    EXPECT_EQ(BlockListFaultText(Range), "Block numbers must be between 1 and 16.");
    EXPECT_EQ(BlockListFaultTitle(Range), "Invalid block number");
    EXPECT_EQ(BlockListFaultText(Invalid), "Invalid character in block string.");
    EXPECT_EQ(BlockListFaultTitle(Invalid), "");
    EXPECT_EQ(BlockListFaultTitle(Blank), "");
}

}  // namespace
}  // namespace program
