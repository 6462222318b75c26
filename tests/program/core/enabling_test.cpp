// The enabling table of the menus and toolbar, state by state.
#include <gtest/gtest.h>

#include "core/enabling.h"

namespace {

using program::EnableItem;
using program::EnableMenuToolbar;
using E = EnableItem;

// One row of the table: a name for failure messages, the three inputs in the order
// EnableMenuToolbar takes them, then the expected states. Rows fill it by position, so a moved or
// inserted member shifts the meaning of every row below.
struct Expected {
    const char* state;
    bool enable, attached, stepping;
    // The menu item and the button for a step have separate columns because they part while
    // stepping: inputs false, true, true leave the menu item off and the button on. The column
    // menus stands for the fifteen items looped over in the test.
    bool menus, run, stop, stepMenu, stepButton, nextStep;
};

TEST(EnableMenuToolbar, FollowsTheStateTable) {
    const Expected rows[] = {
        {"idle, no board", true, false, false, true, false, false, false, false, false},
        {"idle, board attached", true, true, false, true, true, false, true, true, false},
        {"run in progress", false, true, false, false, false, true, false, false, false},
        {"stepping", false, true, true, false, false, true, false, true, true},
        {"running without a board", false, false, false, false, false, false, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.state);
        const auto e = EnableMenuToolbar(r.enable, r.attached, r.stepping);
        // The cast prints the number of the item that differs, since one column covers them all.
        for (E item : {E::mnuFile, E::mnuView, E::mnuConfigure, E::mnuHelp, E::mnuRunConfiguration, E::mnuExecSetStart,
                       E::mnuExecSetEnd, E::buttonNew, E::buttonOpen, E::buttonSave, E::buttonSaveAs, E::buttonPrint,
                       E::buttonSetStart, E::buttonSetEnd, E::buttonHelp})
            EXPECT_EQ(e[item], r.menus) << static_cast<int>(item);
        EXPECT_EQ(e[E::mnuExecRun], r.run);
        EXPECT_EQ(e[E::buttonRun], r.run);
        EXPECT_EQ(e[E::mnuExecStop], r.stop);
        EXPECT_EQ(e[E::buttonStop], r.stop);
        EXPECT_EQ(e[E::mnuExecStep], r.stepMenu);
        EXPECT_EQ(e[E::buttonStep], r.stepButton);
        EXPECT_EQ(e[E::mnuExecNextStep], r.nextStep);
    }
}

}  // namespace
