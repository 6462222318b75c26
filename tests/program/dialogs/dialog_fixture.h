// The main window offscreen (its printing, dialogs and about box with it), and a helper that acts on a
// modal dialog once its own event loop runs (and closes it should the test leave it open).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

#include "../gui/gui_fixture.h"

namespace jbxtest {

class DialogTest : public WindowTest {
protected:
    program::MDI_KORB& mainWindow() {
        if (!loaded_) {
            window();
            loaded_ = true;
            recorder_->clear();  // what start-up showed (the control's "no board" message)
        }
        return window();
    }

    // Runs `act` on the modal dialog of type D that the next call opens.
    template <typename D>
    void whenModal(std::function<void(D&)> act) {
        QTimer::singleShot(0, [act] {
            auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
            EXPECT_TRUE(dialog) << "no modal dialog of the expected kind";
            if (dialog) act(*dialog);
            if (auto* still = qobject_cast<QDialog*>(QApplication::activeModalWidget())) still->reject();
        });
    }

    bool loaded_ = false;
};

}  // namespace jbxtest
