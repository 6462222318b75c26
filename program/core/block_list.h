// The block-list parser: a list such as 1-3,5 of block numbers and ranges joined by commas, read the way
// the block commands read it, item by item, so that the blocks of every item closed before a fault run.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringView>

namespace program {

// The block-list boxes keep only "0" to "9", "," and "-" (by character code), in their order. The filter
// counts characters in 16 bits: longer texts are refused by the boxes before it runs.
constexpr int kMaxBlockListLength = 32767;
QString FilterBlockList(const QString& text);

constexpr int16_t MaxBlock = 16;
constexpr int16_t AllBlocks = 256;

enum class BlockListFault {
    None,
    Blank,             // "The block field must not be blank."
    OutOfRange,        // "Block numbers must be between 1 and 16." (title "Invalid block number")
    InvalidCharacter,  // "Invalid character in block string."
};

struct BlockListItem {
    int16_t first = 0;  // a range first..last, ascending; a single block has first == last
    int16_t last = 0;
};

struct BlockList {
    std::vector<BlockListItem> items;  // in the order they closed, each before the fault (if any)
    BlockListFault fault = BlockListFault::None;
    // The blocks of all items in the order they run.
    std::vector<int16_t> blocks() const;
};

// Reads the list; pure. Items stop at the first fault.
BlockList ParseBlockList(QStringView sBlockString);

// The message a fault shows and the title of its box ("" for the program's title).
QString BlockListFaultText(BlockListFault fault);
QString BlockListFaultTitle(BlockListFault fault);

}  // namespace program
