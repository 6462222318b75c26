// The operator program's logic on a simulated board: the control created through the class registry as
// the program creates it, and recorders in place of every question (message boxes, file dialogs, the
// pointer, the help launcher). A temporary folder serves as the program's folder and for files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../control/control_fixture.h"
#include "core/session.h"
#include "core/status_file.h"
#include "core/platform_ui.h"
#include "ui/filedialog.h"
#include "ui/helplauncher.h"
#include "ui/pointer.h"

namespace jbxtest {

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The control fixture's registry, simulated bus and message recorder, plus the program's other recorders.
class ProgramTest : public ControlTest {
protected:
    void TearDown() override {
        session_.reset();
        ControlTest::TearDown();
    }

    static std::unique_ptr<program::DeviceControl> createControl() {
        std::string error;
        auto control = program::DeviceControl::create(&error);
        EXPECT_TRUE(control) << error;
        return control;
    }

    // The session as main() builds it, before any start-up.
    program::Session& bareSession() {
        if (!session_) session_ = std::make_unique<program::Session>(createControl(), ui_, folder_.path());
        return *session_;
    }
    // The session with its start-up values, as the main window's load leaves it.
    program::Session& session() {
        if (!session_) {
            bareSession().InitializeAtLoad();
            session_->EnableMenuToolbar(true);
        }
        return *session_;
    }

    std::vector<std::string> statusLines() { return session().status().linesUtf8(); }
    std::vector<std::string> boxTexts() const { return recorder_->texts(); }

    jbxtest::TempDir folder_{"jbx-program"};
    ui::ScopedFileDialogRecorder files_;
    ui::ScopedPointerRecorder pointer_;
    ui::ScopedHelpRecorder help_;
    program::PlatformUi ui_;
    std::unique_ptr<program::Session> session_;
};

}  // namespace jbxtest
