/*
 * Turns one script row into device control calls. The caller matches the command text with
 * FindCommandWord and passes the result to Execute with the argument row; block commands then go
 * through ExecuteBlockCommand to one block, a block list or the whole frame. A control call has
 * three outcomes that run through all the executors: no value means the call itself failed and
 * becomes ExecSyntaxError, zero or false becomes ExecFailed, anything else ExecDone. The stop flag
 * is read on entry, before the argument is parsed or a status line written. The last image's key
 * and load count are the state kept from one command to the next.
 */
#include "core/executors.h"

#include <cmath>
#include <limits>

#include <QLocale>
#include <QStringList>

#include "core/block_list.h"

namespace program {

namespace {

constexpr uint32_t kOkOnly = 0x0;  // an OK button and no icon

// The lines and members of one block command: a block line is its prefix, the number and its suffix.
struct BlockLines {
    const char16_t* startPrefix;
    const char16_t* startSuffix;
    const char16_t* donePrefix;
    const char16_t* doneSuffix;
    const char16_t* errorPrefix;
    const char16_t* errorSuffix;
    // The whole-frame lines carry no block number, so they are complete texts and not prefix and
    // suffix pairs.
    const char16_t* globalStart;
    const char16_t* globalDone;
    const char16_t* globalError;
    int16_t outOfRange;  // what "Block n" outside 1 to 16 returns
};

// Hands out a reference to a table that lives as long as the program, so callers may keep it. Test
// has no lines of its own and falls to those of ClearAndReset; the block list path leaves type 0
// out before it gets here.
const BlockLines& linesOf(BlockCommand command) {
    // The last member differs by command: "Block 17" gives ExecSyntaxError for Load and Clear, but
    // ExecFailed for the three that reset. The blanks at the ends of the texts are part of the log
    // line, since nothing is inserted when the parts are joined.
    static const BlockLines load{u"Loading Block ", u"", u"Block ", u" Loaded", u"Error while loading block ", u"",
                                 u"Loading Frame", u"Frame Loaded", u"Error while Frame", ExecSyntaxError};
    static const BlockLines loadReset{u"Load and reset block ", u"", u"Load and reset block ", u" complete",
                                      u"Error during load and reset of block ", u"", u"Load and reset Frame",
                                      u"Load and reset frame complete", u"Error during load and reset of frame",
                                      ExecFailed};
    static const BlockLines reset{u"Resetting Block ", u"", u"Block ", u" reset", u"Error while resetting block ",
                                  u"", u"Start Global Reset ", u"Global Reset complete",
                                  u"Error during Global Reset", ExecFailed};
    static const BlockLines clear{u"Clearing block ", u"", u"Block ", u" cleared", u"Error while clearing block ",
                                  u"", u"Start Global Clear ", u"Global Clear complete",
                                  u"Error during Global Clear ", ExecSyntaxError};
    static const BlockLines clearReset{u"Clear and reset block ", u"", u"clear and reset block ", u" complete",
                                       u"Error during clear and reset of block ", u"",
                                       u"Start Global Clear and Reset ", u"Global Clear and Reset complete",
                                       u"Error during Global Clear and Reset ", ExecFailed};
    switch (command) {
    case BlockCommand::Load: return load;
    case BlockCommand::LoadAndReset: return loadReset;
    case BlockCommand::Reset: return reset;
    case BlockCommand::Clear: return clear;
    case BlockCommand::ClearAndReset:
    case BlockCommand::Test: break;
    }
    return clearReset;
}

// For example "Block ", 3 and " Loaded" give "Block 3 Loaded".
QString line(const char16_t* prefix, int16_t n, const char16_t* suffix) {
    return QString::fromUtf16(prefix) + QString::number(n) + QString::fromUtf16(suffix);
}

struct CommandWordEntry {
    const char16_t* word;
    CommandWord command;
};
// Whole texts are compared, so "Load" standing before "Load and Reset" does not catch the longer
// command. The blanks inside the brackets of the mirror command must match too.
constexpr CommandWordEntry kCommandWords[] = {
    {u"Load", CommandWord::Load},
    {u"Load and Reset", CommandWord::LoadAndReset},
    {u"Image", CommandWord::Image},
    {u"Image ( Mirror )", CommandWord::ImageMirror},
    {u"Float Mirrors", CommandWord::FloatMirrors},
    {u"Expose and Reset", CommandWord::ExposeAndReset},
    {u"Clear", CommandWord::Clear},
    {u"Clear and Reset", CommandWord::ClearAndReset},
    {u"Reset", CommandWord::Reset},
};

}  // namespace

std::optional<CommandWord> FindCommandWord(QStringView word) {
    for (const CommandWordEntry& entry : kCommandWords)
        if (word == QStringView(entry.word)) return entry.command;
    return std::nullopt;
}

// A count of 8 gives 12.5 and so 12, a count of 3 gives 33; the steps therefore need not add up to
// 100, and from 200 on the step is 0. The count must be at least 1.
int16_t ProgressStep(int count) {
    return static_cast<int16_t>(std::nearbyint(100.0 / count));
}

int16_t CommandExecutors::Execute(CommandWord word, const QString& argument) {
    switch (word) {
    case CommandWord::Load: return ExecuteLoad(argument);
    case CommandWord::LoadAndReset: return ExecuteLoadAndReset(argument);
    case CommandWord::Image: return ExecuteImage(argument, false);
    case CommandWord::ImageMirror: return ExecuteImage(argument, true);
    case CommandWord::FloatMirrors: return ExecuteFloatMirrors();
    case CommandWord::ExposeAndReset: return ExecuteExposeAndReset(argument);
    case CommandWord::Clear: return ExecuteClear(argument);
    case CommandWord::ClearAndReset: return ExecuteClearAndReset(argument);
    case CommandWord::Reset: return ExecuteReset(argument);
    }
    // Reached only by a value outside the enumeration, as every command word returns above.
    return ExecEndOfPass;
}

// Sends one block without checking its number; that is left to the caller.
std::optional<int16_t> CommandExecutors::OneBlock(BlockCommand command, int16_t n) {
    const BlockLines& lines = linesOf(command);
    status_.AddStatus(line(lines.startPrefix, n, lines.startSuffix));
    std::optional<int16_t> r;
    switch (command) {
    case BlockCommand::Load: r = control_.LoadBlock(n); break;
    case BlockCommand::LoadAndReset: r = control_.LoadAndReset(n); break;
    case BlockCommand::Reset: r = control_.Reset(n); break;
    case BlockCommand::Clear: r = control_.Clear(n); break;
    case BlockCommand::ClearAndReset: r = control_.ClearAndReset(n); break;
    case BlockCommand::Test: return ExecDone;
    }
    // A call that failed leaves the start line without a done or error line after it.
    if (!r) return std::nullopt;
    if (*r != 0) {
        status_.AddStatus(line(lines.donePrefix, n, lines.doneSuffix));
        return ExecDone;
    }
    status_.AddStatus(line(lines.errorPrefix, n, lines.errorSuffix));
    return ExecFailed;
}

// Load and LoadAndReset have frame members of their own in the control; the other commands use
// their block member with AllBlocks in place of a number.
std::optional<int16_t> CommandExecutors::Global(BlockCommand command) {
    const BlockLines& lines = linesOf(command);
    status_.AddStatus(QString::fromUtf16(lines.globalStart));
    std::optional<int16_t> r;
    switch (command) {
    case BlockCommand::Load: r = control_.LoadFrame(); break;
    case BlockCommand::LoadAndReset: r = control_.LoadResetFrame(); break;
    case BlockCommand::Reset: r = control_.Reset(AllBlocks); break;
    case BlockCommand::Clear: r = control_.Clear(AllBlocks); break;
    case BlockCommand::ClearAndReset: r = control_.ClearAndReset(AllBlocks); break;
    case BlockCommand::Test: return ExecDone;
    }
    if (!r) return std::nullopt;
    status_.AddStatus(QString::fromUtf16(*r != 0 ? lines.globalDone : lines.globalError));
    return *r != 0 ? ExecDone : ExecFailed;
}

// The list is parsed in full first, but the items found before a fault are still carried out, and
// the fault is reported afterwards. The stop flag is not read between blocks, so a list that has
// begun runs to its end unless a call fails.
int16_t CommandExecutors::PreformMultiBlockCmd(QStringView sBlockString, int16_t iCmdType) {
    const BlockList list = ParseBlockList(sBlockString);
    if (iCmdType < 0 || iCmdType > 5) {
        // Refused when the first item closes, before anything is sent; a fault before that comes first.
        if (!list.items.empty())
            host_.messageBox(QStringLiteral("Internal Error."), QString(), kOkOnly);
        else
            host_.messageBox(BlockListFaultText(list.fault), BlockListFaultTitle(list.fault), kOkOnly);
        return ExecSyntaxError;
    }
    int16_t result = ExecDone;
    // Type 0 sends nothing: the result is ExecDone for a list without a fault and ExecSyntaxError
    // otherwise.
    if (iCmdType != 0) {
        const auto command = static_cast<BlockCommand>(iCmdType);
        // Both ends of an item belong to it: first 2 and last 4 runs blocks 2, 3 and 4.
        for (const BlockListItem& item : list.items)
            for (int b = item.first; b <= item.last; ++b) {
                std::optional<int16_t> r = OneBlock(command, static_cast<int16_t>(b));
                if (!r) return ExecSyntaxError;  // the call itself failed: the executor ends here
                result = *r;  // an earlier failing block does not show in the result
            }
    }
    // A fault overrides the blocks' own result, even when all of them succeeded.
    if (list.fault != BlockListFault::None) {
        host_.messageBox(BlockListFaultText(list.fault), BlockListFaultTitle(list.fault), kOkOnly);
        return ExecSyntaxError;
    }
    return result;
}

// Accepts "Block n", "Blocks list" and "Global", with letter case counting. Words beyond those
// needed are ignored, so a list must hold no blank: just the part before it reaches the parser.
int16_t CommandExecutors::ExecuteBlockCommand(BlockCommand command, const QString& Params) {
    if (m_bStop) return ExecStopped;
    const QStringList words = Params.split(u' ');  // two blanks in a row give an empty word
    // Splitting gives at least one word even for an empty argument, so this index is valid; the
    // later ones need the size checks.
    const QString& first = words[0];
    if (first == u"Block") {
        if (words.size() < 2) return ExecSyntaxError;
        const std::optional<int16_t> n = ToInteger16(words[1]);
        if (!n) return ExecSyntaxError;
        // Checked before OneBlock, so a number out of range writes no status line and reaches no
        // device.
        if (*n < 1 || *n > MaxBlock) return linesOf(command).outOfRange;
        return OneBlock(command, *n).value_or(ExecSyntaxError);
    }
    if (first == u"Blocks") {
        if (words.size() < 2) return ExecSyntaxError;
        return PreformMultiBlockCmd(words[1], static_cast<int16_t>(command));
    }
    if (first == u"Global") return Global(command).value_or(ExecSyntaxError);
    return ExecSyntaxError;
}

// Sends a picture that must already be in the buffers; nothing is read from disk here. The key is
// compared as written, so the same name in other letter case is sent again although the buffers
// find the same image.
int16_t CommandExecutors::ExecuteImage(const QString& fileName, bool mirror) {
    const QString key = ImageBuffers::keyOf(fileName, mirror);
    if (m_bStop) return ExecStopped;
    // The same frame is not sent twice in a row, but only while the control's frame still holds it.
    if (g_sLastImageKey && control_.frameBufferLoads() != lastImageLoads_) g_sLastImageKey.reset();
    // An empty optional equals no key, not even an empty one, so after a reset the image is always
    // sent.
    if (key == g_sLastImageKey) return ExecDone;
    // Known again only once the control took the frame: an image that failed is sent, and reported, again.
    g_sLastImageKey.reset();
    status_.AddStatus(QStringLiteral("Processing image: ") + fileName);
    FrameImage* image = images_.find(key);
    // Here the log keeps the "Processing image" line with no error line after it; the code alone
    // tells the caller why.
    if (!image) return ExecImageEmpty;
    const std::optional<int16_t> r = control_.LoadFrameBuffer(*image);
    if (!r) return ExecSyntaxError;
    if (*r == 0) {
        status_.AddStatus(QStringLiteral("Error while processing image."));
        return ExecFailed;
    }
    g_sLastImageKey = key;
    // Taken after the load so that this image's own load is included. If the count is 7 here and 8
    // at the next "Image", something else has replaced the frame and the key is dropped.
    lastImageLoads_ = control_.frameBufferLoads();
    return ExecDone;
}

int16_t CommandExecutors::ExecuteFloatMirrors() {
    if (m_bStop) return ExecStopped;
    status_.AddStatus(QStringLiteral("Start Float Mirrors"));
    const std::optional<int16_t> r = control_.FloatMirrors();
    if (!r) return ExecSyntaxError;
    status_.AddStatus(*r != 0 ? QStringLiteral("Float Mirrors complete") : QStringLiteral("Error during Float Mirrors"));
    return *r != 0 ? ExecDone : ExecFailed;
}

// The first word picks the mode and the three status texts. "Timed x 100" gives mode 0 and time
// 100 whatever x is; "ARM" and "Reset" pass mode 1 or 2 with time 0.
int16_t CommandExecutors::ExecuteExposeAndReset(const QString& Params) {
    if (m_bStop) return ExecStopped;
    const QStringList words = Params.split(u' ');
    int16_t mode = 0, time = 0;
    const char16_t *start, *done, *error;
    if (words[0] == u"Timed") {
        if (words.size() < 3) return ExecSyntaxError;
        const std::optional<int16_t> t = ToInteger16(words[2]);  // the second word is not read
        if (!t) return ExecSyntaxError;
        mode = 0, time = *t;
        start = u"Starting Timed Expose", done = u"Timed Expose complete", error = u"Error during Timed Expose";
    } else if (words[0] == u"ARM") {
        mode = 1;
        start = u"Arming external bulb", done = u"External bulb armed", error = u"Error while arming the external bulb";
    } else if (words[0] == u"Reset") {
        mode = 2;
        start = u"Starting Reset and Release", done = u"Reset and release complete",
        error = u"Error during Reset and Release";
    } else {
        // Leaving here for an unknown word also guarantees that the three text pointers are set
        // when they are used below.
        return ExecSyntaxError;
    }
    status_.AddStatus(QString::fromUtf16(start));
    const std::optional<bool> r = control_.ExposeAndReset(mode, time);
    if (!r) return ExecSyntaxError;  // also while the control has no such member
    status_.AddStatus(QString::fromUtf16(*r ? done : error));
    return *r ? ExecDone : ExecFailed;
}

}  // namespace program
