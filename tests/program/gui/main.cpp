// The widget tests run in one QApplication on the offscreen platform (also when CTest lists them), in the
// program's face.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "gui/program_font.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    program::UseProgramFont();  // as the program does: the windows are measured in its face
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
