// Feeds arbitrary text (as UTF-8) to the block-list parser and checks it against a plain reading of the
// accepted form: items of block numbers 1 to 16 joined by "-", separated by ","; the blocks of an item run
// from the number before its last "-" to its last number. Every accepted list must expand to exactly those
// blocks; every refused one must be refused by the plain reading too; nothing may crash.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/block_list.h"

using namespace program;

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "block list: %s\n", what);
        std::abort();
    }
}

// The blocks of a list in the accepted form, or nothing when the list is refused (or blank).
std::optional<std::vector<int16_t>> plainReading(const QString& list) {
    qsizetype start = 0;
    while (start < list.size() && list[start] == u' ') ++start;
    const QString text = list.mid(start);
    if (text.isEmpty()) return std::nullopt;
    std::vector<int16_t> blocks;
    for (const QString& item : text.split(u',')) {
        std::vector<int> numbers;
        for (const QString& part : item.split(u'-')) {
            if (part.isEmpty()) return std::nullopt;
            int value = 0;
            for (QChar c : part) {
                if (c < u'0' || c > u'9') return std::nullopt;
                value = std::min(value * 10 + (c.unicode() - u'0'), 100000);
            }
            if (value < 1 || value > MaxBlock) return std::nullopt;
            numbers.push_back(value);
        }
        const int first = numbers.size() > 1 ? numbers[numbers.size() - 2] : numbers.back();
        if (first > numbers.back()) return std::nullopt;
        for (int b = first; b <= numbers.back(); ++b) blocks.push_back(static_cast<int16_t>(b));
    }
    return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString list = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const BlockList parsed = ParseBlockList(list);
    const std::vector<int16_t> blocks = parsed.blocks();
    for (const BlockListItem& item : parsed.items)
        check(item.first >= 1 && item.first <= item.last && item.last <= MaxBlock, "an item outside 1 to 16");

    bool blank = true;
    for (QChar c : list) blank = blank && c == u' ';
    check((parsed.fault == BlockListFault::Blank) == blank, "blank fault for a list that is not blank");

    const std::optional<std::vector<int16_t>> expected = plainReading(list);
    if (parsed.fault == BlockListFault::None) {
        check(expected.has_value(), "accepted a list the plain reading refuses");
        check(*expected == blocks, "accepted list runs other blocks");
    } else {
        check(!expected.has_value(), "refused a list the plain reading accepts");
        check(!BlockListFaultText(parsed.fault).isEmpty(), "fault without its message");
    }
    return 0;
}
