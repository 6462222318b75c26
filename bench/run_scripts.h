// What the run benchmarks share: the two scripts, the picture they name, the wire time of what the board
// received, and the engine alone (no window) running counted passes with both delays 0.
#pragma once

#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <utility>
#include <vector>

#include "core/engine_host.h"
#include "core/execution_engine.h"
#include "simboard/simboard.h"

namespace jbxbench {

struct Script {
    std::vector<std::pair<bool, QString>> rows;  // command row?, text
};

// A white 1024 x 768 picture in a temporary folder.
inline QString picturePath() {
    static QTemporaryDir dir;
    const QString path = dir.filePath("bench.bmp");
    if (!QFile::exists(path)) {
        QImage image(1024, 768, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(path, "BMP");
    }
    return path;
}

// The overview's four rows: an image of a 1024 x 768 picture, "Load" and "Blocks 1-3".
inline Script imageLoadBlocks1to3() {
    return {{{true, "Image"}, {false, picturePath()}, {true, "Load"}, {false, "Blocks 1-3"}}};
}
inline Script loadBlock1() { return {{{true, "Load"}, {false, "Block 1"}}}; }
inline Script loadGlobalResetGlobal() { return {{{true, "Load"}, {false, "Global"}, {true, "Reset"}, {false, "Global"}}}; }

// The USB 2.0 high-speed wire time of what the board received: every vendor command at least one 125 us
// microframe, the bulk payload at about 53 MB/s.
inline double wireMicroseconds(const simboard::SimBoard& board) {
    int commands = 0;
    double bytes = 0;
    for (const simboard::Request& r : board.requests()) {
        if (r.kind == simboard::Request::Kind::BulkOut) bytes += double(r.data.size());
        if (r.kind == simboard::Request::Kind::Control && (r.setup.bmRequestType & 0xE0) == 0x40) ++commands;
    }
    return commands * 125.0 + bytes / 53e6 * 1e6;
}

class SilentHost : public program::ExecHost {
public:
    void EnableMenuToolbar(bool) override {}
    void messageBox(const QString&, const QString&, uint32_t) override {}
    void showRow(int) override {}
    void toolbarValuesChanged() override {}
    void progressChanged() override {}
};

// Fills the grid with the script's rows as the script window adds them; counts the command rows.
inline void fillGrid(program::ScriptGrid& grid, program::ProgramState& state, const Script& script) {
    for (const auto& [command, text] : script.rows) {
        grid.AddItem(text);
        if (command) {
            grid.setIsSubtotal(grid.Rows() - 1, true, 0);
            grid.setCellFontBold(grid.Rows() - 1, grid.Rows() - 1, true);
            ++state.g_iCommandCount;
        }
    }
}

// The engine without a window, on its own grid, status log and state, counted running with both delays 0.
class EngineAlone {
public:
    EngineAlone(program::ExecControl& control, const Script& script)
        : engine_(control, status_, grid_, state_, settings_, host_) {
        state_.m_bDeviceAttached = true;
        settings_.g_bContinuous = false;
        fillGrid(grid_, state_, script);
    }
    // Runs `passes` counted passes; the seconds they took.
    double run(int passes) {
        settings_.g_iIterations = int16_t(passes);
        const auto t0 = std::chrono::steady_clock::now();
        QEventLoop loop;
        QObject::connect(&engine_, &program::ExecutionEngine::runFinished, &loop, &QEventLoop::quit);
        engine_.StartExecution(false);
        if (engine_.isRunning()) loop.exec();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    program::StatusLog& status() { return status_; }

private:
    program::ProgramState state_;
    program::RunSettings settings_;
    program::StatusLog status_;
    program::ScriptGrid grid_;
    SilentHost host_;
    program::ExecutionEngine engine_;
};

}  // namespace jbxbench
