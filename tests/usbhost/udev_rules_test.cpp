// The udev rules that ship with the system name the ids the software uses by default.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "usbfn/protocol.h"

namespace {

// The whole line is kept beside the ids for further checks and for failure messages.
struct Match {
    std::string vendor, product, line;
};

// The rule lines (comments left out) that match on a vendor and product id.
std::vector<Match> idMatches(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::vector<Match> found;
    // Accepts ATTR and ATTRS, and only the comparison "==". The capture is the text between the
    // quotes, compared later as text and not as a number.
    const std::regex vendor(R"re(ATTRS?\{idVendor\}=="([^"]*)")re"), product(R"re(ATTRS?\{idProduct\}=="([^"]*)")re");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::smatch v, p;
        // Both ids must stand on the same physical line; a line that names just one of them is
        // passed over.
        if (std::regex_search(line, v, vendor) && std::regex_search(line, p, product)) found.push_back({v[1], p[1], line});
    }
    return found;
}

// Four lower-case digits with leading zeros, so 0xAB becomes "00ab". A rule that writes an id in
// capitals would not compare equal.
std::string hex4(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

TEST(UdevRules, TheBoardRuleOpensProgrammedBoardsToTheUserAtTheSeat) {
    const auto matches = idMatches(JBX_SOURCE_DIR "/udev/70-jbx4700.rules");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].vendor, hex4(board::kDefaultVendorId));
    EXPECT_EQ(matches[0].product, hex4(board::kProductId));
    EXPECT_NE(matches[0].line.find("TAG+=\"uaccess\""), std::string::npos) << matches[0].line;
}

TEST(UdevRules, TheLoaderRuleMatchesUnprogrammedBoards) {
    const std::string path = JBX_SOURCE_DIR "/Software/Loader/70-jbx4700-loader.rules";
    if (!std::ifstream(path)) GTEST_SKIP() << "no loader rule in this tree yet";
    const auto matches = idMatches(path);
    // Without this check an empty result would skip the loop below and pass the test.
    ASSERT_FALSE(matches.empty());
    for (const auto& m : matches) {
        EXPECT_EQ(m.vendor, hex4(board::kDefaultLoaderVendorId)) << m.line;
        EXPECT_EQ(m.product, hex4(board::kDefaultLoaderProductId)) << m.line;
    }
}

}  // namespace
