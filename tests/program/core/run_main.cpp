// Runs the tests inside a QCoreApplication: the engine's timers need an event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());  // numbers in script words and the end line, as the tests write them
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
