// What the execution engine, the command executors and the run range markers reach outside the program's
// state, the script grid and the status log: the device control's members that a script uses, and the
// main window (enabling, message boxes, the news that its state or progress bar changed).
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "automation/variant.h"
#include "jbx_ctrl/dispatch_interface.h"

namespace program {

// One frame image as it crosses the control: a variant holding a byte array of the frame's 98,304 bytes
// and one spare that nothing reads.
constexpr uint32_t FrameImageSize = jbx::kFrameImageElements;
using FrameImage = automation::Variant;
FrameImage NewFrameImage();  // zero-filled

// Every member gives the control's 16-bit result, or nothing when the call itself failed (the member
// could not be reached, or raised an error).
class ExecControl {
public:
    virtual ~ExecControl() = default;
    virtual std::optional<int16_t> LoadBlock(int16_t sBlockNum) = 0;
    virtual std::optional<int16_t> LoadAndReset(int16_t sBlockNum) = 0;
    virtual std::optional<int16_t> Reset(int16_t sBlockNum) = 0;
    virtual std::optional<int16_t> Clear(int16_t sBlockNum) = 0;
    virtual std::optional<int16_t> ClearAndReset(int16_t sBlockNum) = 0;
    virtual std::optional<int16_t> LoadFrame() = 0;
    virtual std::optional<int16_t> LoadResetFrame() = 0;
    virtual std::optional<int16_t> FloatMirrors() = 0;
    virtual std::optional<int16_t> LoadFrameBuffer(FrameImage& image) = 0;
    virtual std::optional<int16_t> LoadImageFileToBuffer(const QString& fileName, FrameImage& image, bool mirror) = 0;
    // Looked up by name at the moment of the call; the result taken as a truth value (empty is false).
    virtual std::optional<bool> ExposeAndReset(int16_t mode, int16_t time) = 0;
};

class ExecHost {
public:
    virtual ~ExecHost() = default;
    virtual void EnableMenuToolbar(bool enable) = 0;
    // A modal box; an empty caption gives the program's title.
    virtual void messageBox(const QString& text, const QString& caption, uint32_t style) = 0;
    // The script reader made the row the grid's current row: scroll it into view.
    virtual void showRow(int row) = 0;
    // Toolbar values or check marks changed; the progress bar changed.
    virtual void stateChanged() = 0;
    virtual void progressChanged() = 0;
};

}  // namespace program
