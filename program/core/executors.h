// The command executors: one per script command word, each calling one member of the device control per
// block, per block-list item or for the whole frame, writing a start line and a done or error line, and
// returning an ExecResult.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringView>

#include "core/device_control.h"
#include "core/engine_host.h"
#include "core/image_buffers.h"
#include "core/numbers.h"
#include "core/status_log.h"

namespace program {

// Result codes of an executor, of a step and of a run-mode pass.
enum ExecResult : int16_t {
    ExecFailed = 0,       // a device call failed; the executor wrote its error line
    ExecDone = 1,
    ExecEndOfPass = 2,    // the range is exhausted or the row holds no command word; run mode: continue
    ExecImageEmpty = 3,   // no frame image buffered for an "Image" command
    ExecStopped = 4,
    ExecSyntaxError = 5,  // the argument row is not valid
};

// The block-command family, also the block list's command type (0 only tests the list).
enum class BlockCommand : int16_t { Test = 0, Load = 1, Reset = 2, Clear = 3, LoadAndReset = 4, ClearAndReset = 5 };

// The command words in the order the engine compares them, exactly (letter case counts).
enum class CommandWord { Load, LoadAndReset, Image, ImageMirror, FloatMirrors, ExposeAndReset, Clear,
                         ClearAndReset, Reset };
std::optional<CommandWord> FindCommandWord(QStringView word);

class CommandExecutors {
public:
    // `stop` is the engine's stop flag, read at the start of every executor.
    CommandExecutors(ExecControl& control, StatusLog& status, ExecHost& host, ImageBuffers& images,
                     const bool& stop)
        : control_(control), status_(status), host_(host), images_(images), m_bStop(stop) {}

    // Runs the executor of a command word with the argument row (ignored by "Float Mirrors").
    int16_t Execute(CommandWord word, const QString& argument);

    int16_t ExecuteLoad(const QString& Params) { return ExecuteBlockCommand(BlockCommand::Load, Params); }
    int16_t ExecuteLoadAndReset(const QString& Params) { return ExecuteBlockCommand(BlockCommand::LoadAndReset, Params); }
    int16_t ExecuteReset(const QString& Params) { return ExecuteBlockCommand(BlockCommand::Reset, Params); }
    int16_t ExecuteClear(const QString& Params) { return ExecuteBlockCommand(BlockCommand::Clear, Params); }
    int16_t ExecuteClearAndReset(const QString& Params) { return ExecuteBlockCommand(BlockCommand::ClearAndReset, Params); }
    int16_t ExecuteImage(const QString& fileName, bool mirror);
    int16_t ExecuteFloatMirrors();
    int16_t ExecuteExposeAndReset(const QString& Params);

    // One block or the whole frame: 1 or 0, nothing when the call into the control failed.
    std::optional<int16_t> OneBlock(BlockCommand command, int16_t n);
    std::optional<int16_t> Global(BlockCommand command);

    // Runs the command type on every block of the list; 5 when the list is refused (after its message).
    int16_t PreformMultiBlockCmd(QStringView sBlockString, int16_t iCmdType);

    // The key of the frame image that the control's frame buffer holds from the last "Image", "" when it
    // holds no known one (nothing sent yet, the last image failed, or something else replaced the frame).
    QString lastImageKey() const { return g_sLastImageKey.value_or(QString()); }
    // A run starts: its first "Image" is sent whatever the control held before.
    void forgetLastImage() { g_sLastImageKey.reset(); }

private:
    int16_t ExecuteBlockCommand(BlockCommand command, const QString& Params);

    ExecControl& control_;
    StatusLog& status_;
    ExecHost& host_;
    ImageBuffers& images_;
    const bool& m_bStop;
    std::optional<QString> g_sLastImageKey;
    uint64_t lastImageLoads_ = 0;  // the control's count of frame buffer loads right after that image
};

// 100 / count rounded to a whole number, halves to even.
int16_t ProgressStep(int count);

}  // namespace program
