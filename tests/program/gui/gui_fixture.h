// The real main window offscreen on the simulated board, with recorders answering every question; the
// splash stays for one event-loop turn instead of a second.
#pragma once

#include <QApplication>
#include <QTest>

#include "../program_fixture.h"
#include "gui/mdi_korb.h"

namespace jbxtest {

class WindowTest : public ProgramTest {
protected:
    void TearDown() override {
        window_.reset();
        ProgramTest::TearDown();
    }
    // Builds and loads the main window (start-up with its attach); the boxes of the start-up are forgotten.
    program::MDI_KORB& window() {
        if (!window_) {
            window_ = std::make_unique<program::MDI_KORB>(bareSession(), program::StartupOptions{1});
            window_->MDIForm_Load();
            QApplication::processEvents();  // the platform's queued diagnostic lines land now, not mid-test
            recorder_->clear();             // the control's own box when no board is there
        }
        return *window_;
    }
    std::vector<std::string> windowStatusLines() { return window().session().status().linesUtf8(); }
    // The log without the platform's diagnostic lines (which say some things once a process).
    std::vector<std::string> programStatusLines() {
        std::vector<std::string> lines;
        for (auto& l : windowStatusLines())
            if (l.rfind("usbfn:", 0) != 0 && l.rfind("jbx4700:", 0) != 0) lines.push_back(l);
        return lines;
    }

    std::unique_ptr<program::MDI_KORB> window_;
};

}  // namespace jbxtest
