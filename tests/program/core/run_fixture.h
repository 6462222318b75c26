// The execution engine on one simulated board: the control created by its class and attached as the
// program attaches it, the program's state, grid and status log, and a recorder in place of the main
// window. Tests run the engine under the process's QCoreApplication with its real timers.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../control/control_fixture.h"
#include "core/device_control.h"
#include "core/execution_engine.h"
#include "simboard/simboard.h"
#include "ui/messagebox.h"

// QString in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace program::testing {

// The main window as the engine sees it: every box, every enabling, every change, recorded.
class RecordingHost : public ExecHost {
public:
    struct Box {
        QString text;
        QString caption;
        uint32_t style;
    };
    void EnableMenuToolbar(bool enable) override { enabling.push_back(enable); }
    void messageBox(const QString& text, const QString& caption, uint32_t style) override {
        boxes.push_back({text, caption, style});
    }
    void showRow(int row) override { rowsShown.push_back(row); }
    void toolbarValuesChanged() override {}
    void progressChanged() override {}

    std::vector<QString> boxTexts() const {
        std::vector<QString> out;
        for (const Box& b : boxes) out.push_back(b.text);
        return out;
    }

    std::vector<Box> boxes;
    std::vector<bool> enabling;
    std::vector<int> rowsShown;
};

// What the board received, one short line per request: the command with its 1-based block ("all" for
// every block), or the size of a data write.
inline std::vector<std::string> boardTrace(const simboard::SimBoard& board) {
    std::vector<std::string> out;
    for (const simboard::Request& r : board.requests()) {
        if (r.kind == simboard::Request::Kind::BulkOut) {
            out.push_back("data " + std::to_string(r.data.size()));
            continue;
        }
        if (r.kind != simboard::Request::Kind::Control || (r.setup.bmRequestType & 0xE0) != 0x40) continue;
        const int arg = r.setup.wValue & 0xFF;
        const std::string block = arg == 0xFF ? "all" : std::to_string(arg + 1);
        switch (r.setup.bRequest) {
        case 0xF3: out.push_back("load " + block); break;
        case 0xF4: out.push_back("load and reset " + block); break;
        case 0xF5: out.push_back("reset " + block); break;
        case 0xF6: out.push_back("clear " + block); break;
        case 0xF7: out.push_back("clear and reset " + block); break;
        case 0xE4: out.push_back("load frame"); break;
        case 0xE5: out.push_back("load and reset frame"); break;
        case 0xF2: out.push_back("float"); break;
        default: {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%02X", r.setup.bRequest);
            out.push_back(hex);
        }
        }
    }
    return out;
}

// The tests' event loop: one QCoreApplication for the test program, made on first use.
inline void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "program_core_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());  // numbers in script words and the end line, as the tests write them
}

class EngineTest : public jbxtest::ControlTest {
protected:
    void SetUp() override {
        ensureApplication();
        ControlTest::SetUp();
        board_ = plugBoard();
        std::string error;
        device_ = DeviceControl::create(&error);
        ASSERT_TRUE(device_) << error;
        ASSERT_EQ(device_->GetDevice(), 1);
        board_->clearRequests();
        state_.m_bDeviceAttached = true;
        engine_ = std::make_unique<ExecutionEngine>(*device_, status_, grid_, state_, settings_, host_);
        // A clock that moves one second per reading: a run lasts one second, so its rate is its pass count.
        engine_->setClock(oneSecondPerReading());
        // Every line ever written, also those a later pass cleared away.
        QObject::connect(&status_, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
            if (keepHistory_)
                for (int i = first; i <= last; ++i) history_.push_back(status_.line(i));
        });
    }
    void TearDown() override {
        engine_.reset();
        device_.reset();
        ControlTest::TearDown();
    }

    // Rows in the script file's form: "1" and a command word, or "2" and an argument.
    void script(std::initializer_list<const char*> rows) {
        for (const char* row : rows) {
            const QString text = QString::fromUtf8(row + 1);
            const int index = grid_.Rows();
            grid_.AddItem(text);
            if (row[0] == '1') {
                grid_.setIsSubtotal(index, true, 0);
                grid_.setCellFontBold(index, index, true);
                ++state_.g_iCommandCount;
            }
        }
    }

    // Starts execution and runs the event loop until the run has written its end line.
    void runToEnd(bool stepMode = false) {
        start(stepMode);
        waitForEnd();
    }
    void start(bool stepMode = false) {
        (stepMode ? state_.toolbar.stepPressed : state_.toolbar.runPressed) = true;
        engine_->StartExecution(stepMode);
    }
    void waitForEnd() {
        if (!engine_->isRunning()) return;
        QEventLoop loop;
        QObject::connect(engine_.get(), &ExecutionEngine::runFinished, &loop, &QEventLoop::quit);
        QTimer guard;  // a run that never ends fails the test instead of hanging it
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
        guard.start(60000);
        ASSERT_EQ(loop.exec(), 0) << "the run did not end";
    }
    // Runs the event loop until `done` holds (checked after every event batch), with the same guard.
    void runUntil(const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done()) {
            ASSERT_LT(guard.elapsed(), 60000) << "condition never reached";
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }

    std::vector<QString> lines() const { return status_.lines(); }
    ExecutionEngine::Clock oneSecondPerReading() {
        return [this] { return std::optional<qint64>(clock_ += 1'000'000'000); };
    }
    // The end line of a run whose last pass was `pass`, on the fixture's clock.
    static QString endLine(int pass) {
        return "--------End of Execution " + QString::number(pass) + " (" + QString::number(pass) +
               " Executions per second)";
    }
    std::vector<std::string> trace() const { return boardTrace(*board_); }

    std::shared_ptr<simboard::SimBoard> board_;
    std::unique_ptr<DeviceControl> device_;
    ProgramState state_;
    RunSettings settings_;
    StatusLog status_;
    ScriptGrid grid_;
    RecordingHost host_;
    std::unique_ptr<ExecutionEngine> engine_;
    std::vector<QString> history_;
    bool keepHistory_ = true;
    qint64 clock_ = 1000;  // nanoseconds
};

}  // namespace program::testing
