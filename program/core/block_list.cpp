/*
 * Turns a typed list of block numbers and ranges into items, and faults into the words a box
 * shows. FilterBlockList drops the characters a list cannot use, ParseBlockList reads the text one
 * character at a time and closes an item at a comma, and blocks() spreads the items into single
 * numbers. The functions share no state; a fault ends the parse but leaves the items closed before
 * it in the result.
 */
#include "core/block_list.h"

namespace program {

QString FilterBlockList(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || u == u',' || u == u'-') kept.append(c);
    }
    return kept;
}

std::vector<int16_t> BlockList::blocks() const {
    std::vector<int16_t> out;
    // Overlaps are not merged: 1-3,2 gives 1, 2, 3, 2.
    for (const BlockListItem& item : items)
        for (int b = item.first; b <= item.last; ++b) out.push_back(static_cast<int16_t>(b));
    return out;
}

BlockList ParseBlockList(QStringView sBlockString) {
    BlockList result;
    // The comma goes on before the blanks come off, so only the list's leading blanks disappear; blanks at
    // its end stay in front of the comma and are refused as stray characters.
    QString work = sBlockString.toString() + u',';
    qsizetype from = 0, to = work.size();
    while (from < to && work[from] == u' ') ++from;
    while (to > from && work[to - 1] == u' ') --to;
    const QStringView text = QStringView(work).mid(from, to - from);
    if (text == u",") {
        result.fault = BlockListFault::Blank;
        return result;
    }

    // The accumulator is 16-bit: a number past 32,767 is kept as 32,768, which the range test refuses.
    constexpr int32_t kOverflow = 32768;
    int32_t number = 0;
    int16_t rangeStart = 0, rangeEnd = 0;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            if (number >= 1) number *= 10;
            number += c.unicode() - u'0';
            // Held after each digit, the value cannot pass 32,768 x 10 + 9 before the clamp, well
            // inside 32 bits.
            if (number > kOverflow) number = kOverflow;
            continue;
        }
        // The range test comes before the look at the character, so a separator or stray sign with
        // no number ahead of it is OutOfRange: 1,,2 keeps item 1 and faults at the second comma,
        // while 5x is InvalidCharacter.
        if (number < 1 || number > MaxBlock) {
            result.fault = BlockListFault::OutOfRange;
            return result;
        }
        if (c == u',') {
            if (rangeStart == 0) rangeStart = static_cast<int16_t>(number);
            rangeEnd = static_cast<int16_t>(number);
        } else if (c == u'-') {
            rangeStart = static_cast<int16_t>(number);  // 1-3-5 is the range 3 to 5
        } else {
            result.fault = BlockListFault::InvalidCharacter;
            return result;
        }
        // rangeEnd is set only at a comma; 0 stands for "not set", which works because blocks
        // start at 1.
        if (rangeStart != 0 && rangeEnd != 0) {
            if (rangeStart > rangeEnd) {
                result.fault = BlockListFault::InvalidCharacter;
                return result;
            }
            result.items.push_back({rangeStart, rangeEnd});
            rangeStart = rangeEnd = 0;
        }
        number = 0;
    }
    return result;
}

QString BlockListFaultText(BlockListFault fault) {
    switch (fault) {
    case BlockListFault::None: return {};
    case BlockListFault::Blank: return QStringLiteral("The block field must not be blank.");
    case BlockListFault::OutOfRange: return QStringLiteral("Block numbers must be between 1 and 16.");
    case BlockListFault::InvalidCharacter: return QStringLiteral("Invalid character in block string.");
    }
    return {};
}

QString BlockListFaultTitle(BlockListFault fault) {
    return fault == BlockListFault::OutOfRange ? QStringLiteral("Invalid block number") : QString();
}

}  // namespace program
