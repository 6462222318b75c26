// Message boxes: the recorder, installation, the line on standard error without a user interface, and
// the Qt box itself, answered by the test through its own event loop (never waiting on a clock).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "ui/messagebox.h"

namespace {

// Drives ui::MessageBox through whichever handler is installed: a recorder answering from a queue,
// the default without an application object, and the default with one, which shows a real
// QMessageBox. The handler is shared by the whole process, so the recorder tests must leave the
// default in place for those that follow. The Qt fixture makes and destroys its application around
// each test, since the standard error test needs none to exist. A Qt test arms its answer before
// the box goes up, because the call returns only once the box is answered.
TEST(MessageRecorder, AnswersInOrderThenWithTheDefault) {
    // The argument is the answer given once the queue is empty, so the three calls get IDYES,
    // IDCANCEL and then IDNO.
    ui::ScopedMessageRecorder recorder(ui::IDNO);
    recorder->queueAnswer(ui::IDYES);
    recorder->queueAnswer(ui::IDCANCEL);
    EXPECT_EQ(ui::MessageBox("first", "Caption", ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION, 7), ui::IDYES);
    EXPECT_EQ(ui::MessageBox("second", "Caption", ui::MB_YESNOCANCEL), ui::IDCANCEL);
    EXPECT_EQ(ui::MessageBox("third", "", ui::MB_YESNO), ui::IDNO);

    const auto shown = recorder->shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "first");
    EXPECT_EQ(shown[0].caption, "Caption");
    EXPECT_EQ(shown[0].style, ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION);
    EXPECT_EQ(shown[0].helpContext, 7u);
    EXPECT_EQ(recorder->texts(), (std::vector<std::string>{"first", "second", "third"}));

    recorder->queueAnswer(ui::IDOK);
    recorder->clear();  // forgets what was shown, keeps the answer waiting
    EXPECT_TRUE(recorder->shown().empty());
    EXPECT_EQ(ui::MessageBox("fourth", "", ui::MB_OKCANCEL), ui::IDOK);
}

TEST(MessageRecorder, ScopesNestAndRestore) {
    auto before = ui::messageBoxes();
    {
        // With no argument the fallback answer is IDOK, which the call made after the inner scope
        // ends relies on.
        ui::ScopedMessageRecorder outer;
        {
            ui::ScopedMessageRecorder inner(ui::IDCANCEL);
            EXPECT_EQ(ui::MessageBox("to inner", "", ui::MB_OKCANCEL), ui::IDCANCEL);
        }
        EXPECT_EQ(ui::MessageBox("to outer", "", ui::MB_OKCANCEL), ui::IDOK);
        EXPECT_EQ(outer->texts(), std::vector<std::string>{"to outer"});
    }
    EXPECT_EQ(ui::messageBoxes(), before);

    auto installed = std::make_shared<ui::MessageRecorder>(ui::IDRETRY);
    ui::setMessageBoxes(installed);
    EXPECT_EQ(ui::MessageBox("x", "", ui::MB_RETRYCANCEL), ui::IDRETRY);
    // Null brings back the handler that was there at the start; it does not leave the process
    // without one.
    ui::setMessageBoxes(nullptr);
    EXPECT_EQ(ui::messageBoxes(), before);
}

// Four threads make 100 calls each on one recorder, so an entry lost to a race would leave fewer
// than 400.
TEST(MessageRecorder, ManyThreadsAtOnce) {
    ui::ScopedMessageRecorder recorder;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) ui::MessageBox("m", "", ui::MB_OK);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(recorder->shown().size(), 400u);
}

// Standard error of the calls made in `work`.
std::string capturedStderr(const std::function<void()>& work) {
    char path[] = "/tmp/jbx-ui-stderr-XXXXXX";
    const int file = mkstemp(path);
    // Text already buffered must go out to the real standard error before the switch, or it would
    // land in the capture.
    std::fflush(stderr);
    const int saved = dup(2);
    // Redirects the descriptor, not the stdio stream, so output is caught whichever way it is
    // written.
    dup2(file, 2);
    work();
    // Flushed while descriptor 2 still points at the file; later, the text would go to the
    // original target.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buffer[256];
    // The duplicated descriptor shares its offset with `file`, which the writes left at the end.
    lseek(file, 0, SEEK_SET);
    // read adds no terminating zero, so the length is passed along; zero at the end of the file or
    // a negative error ends the loop.
    for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(file);
    unlink(path);
    return text;
}

TEST(DefaultMessageBoxes, WithoutAUserInterfaceWriteToStandardErrorAndRefuse) {
    // An application object left over from another test would bring up a box here instead of the
    // text.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    // Starts at -1 so that the expected 0 can only have come from the calls.
    int answers[2] = {-1, -1};
    const std::string err = capturedStderr([&] {
        answers[0] = ui::MessageBox("The device is not attached", "JBX_Ctrl", ui::MB_ICONHAND);
        answers[1] = ui::MessageBox("Replace it?", "", ui::MB_YESNO);
    });
    EXPECT_EQ(answers[0], 0);
    EXPECT_EQ(answers[1], 0);
    // A caption goes in front with a colon, an empty one leaves no prefix, and each message ends
    // its own line.
    EXPECT_EQ(err, "JBX_Ctrl: The device is not attached\nReplace it?\n");
}

// ---- the Qt box, with an application object ----

class QtMessageBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static, not locals of SetUp.
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

    // When the next box is up, `inspect` looks at it and returns the button to press (nullptr: Escape).
    void answerNextBox(std::function<QAbstractButton*(QMessageBox*)> inspect) {
        // The application owns the timer, so one whose box never appears is deleted along with it
        // in TearDown.
        auto* timer = new QTimer(app_.get());
        // An interval of zero fires on each pass of the event loop, including the one the modal
        // box runs, so no delay has to be guessed.
        timer->setInterval(0);
        // `inspect` is copied because this function returns before the timer fires. What the
        // callers' lambdas capture by reference must live until their MessageBox call returns.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, inspect] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;  // not up yet
            // Stopped before the box is touched, so events handled during `inspect` cannot answer
            // it twice; deletion is deferred because the timer is still emitting its signal.
            timer->stop();
            timer->deleteLater();
            if (QAbstractButton* button = inspect(box)) {
                button->click();
            } else {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(box, &escape);
            }
        });
        timer->start();
    }

    std::unique_ptr<QApplication> app_;
};

TEST_F(QtMessageBoxes, ShowsTheStyleAndReturnsThePlatformAnswer) {
    struct Case {
        uint32_t style;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
        // Differs from the default button in every case but the first, so the answer is shown to
        // follow the click and not the default.
        QMessageBox::StandardButton press;
        int answer;
    };
    const Case cases[] = {
        {ui::MB_OK | ui::MB_ICONHAND, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok,
         ui::IDOK},
        {ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Warning,
         QMessageBox::Ok, QMessageBox::Cancel, ui::IDCANCEL},
        {ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Question, QMessageBox::No, QMessageBox::Yes, ui::IDYES},
        {ui::MB_YESNOCANCEL | ui::MB_ICONINFORMATION, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::Information, QMessageBox::Yes, QMessageBox::No, ui::IDNO},
        {ui::MB_ABORTRETRYIGNORE | ui::MB_DEFBUTTON3, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
         QMessageBox::NoIcon, QMessageBox::Ignore, QMessageBox::Retry, ui::IDRETRY},
    };
    for (const auto& c : cases) {
        answerNextBox([&](QMessageBox* box) -> QAbstractButton* {
            EXPECT_EQ(box->standardButtons(), c.buttons) << c.style;
            EXPECT_EQ(box->icon(), c.icon) << c.style;
            // Without a MB_DEFBUTTON flag the first button is the default; MB_DEFBUTTON2 on Yes/No
            // makes it No.
            EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton) << c.style;
            return box->button(c.press);
        });
        EXPECT_EQ(ui::MessageBox("text", "Caption", c.style), c.answer) << c.style;
    }
}

TEST_F(QtMessageBoxes, TextIsPlainAndEscapeMeansCancel) {
    // Returning null makes the helper press Escape, which gives IDCANCEL as this box has a Cancel
    // button. The tags in the text would show as bold if Qt were left to detect the format.
    answerNextBox([](QMessageBox* box) -> QAbstractButton* {
        EXPECT_EQ(box->text(), "<b>not bold</b>");
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowTitle(), "Veltrix 4700");
        return nullptr;
    });
    EXPECT_EQ(ui::MessageBox("<b>not bold</b>", "Veltrix 4700", ui::MB_YESNOCANCEL), ui::IDCANCEL);
}

// Escape and closing the window answer Cancel, or OK on a box with OK alone; a box with neither (Yes/No,
// Abort/Retry/Ignore) ignores both until a button is pressed.
TEST_F(QtMessageBoxes, EscapeAndCloseOnBoxesWithoutCancel) {
    struct Case {
        uint32_t style;
        bool closes;
        QMessageBox::StandardButton press;  // when it stays open
        int answer;
    };
    const Case cases[] = {
        {ui::MB_OK, true, QMessageBox::NoButton, ui::IDOK},
        {ui::MB_OKCANCEL, true, QMessageBox::NoButton, ui::IDCANCEL},
        {ui::MB_RETRYCANCEL, true, QMessageBox::NoButton, ui::IDCANCEL},
        {ui::MB_YESNO, false, QMessageBox::Yes, ui::IDYES},
        {ui::MB_ABORTRETRYIGNORE, false, QMessageBox::Ignore, ui::IDIGNORE},
    };
    for (const auto& c : cases) {
        // Each style gets two boxes, one escaped and one closed, and both must give the same
        // answer.
        for (bool byClosing : {false, true}) {
            answerNextBox([&](QMessageBox* box) -> QAbstractButton* {
                if (byClosing) {
                    box->close();
                } else {
                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(box, &escape);
                }
                // Both events are handled before the calls above return, so visibility already
                // tells whether the box accepted them.
                EXPECT_EQ(box->isVisible(), !c.closes) << c.style << (byClosing ? " closed" : " escaped");
                // For a box that has closed, null only sends a further Escape to a hidden window.
                // One still open needs its button, or MessageBox would not return.
                return c.closes ? nullptr : box->button(c.press);
            });
            EXPECT_EQ(ui::MessageBox("text", "", c.style), c.answer) << c.style << (byClosing ? " closed" : " escaped");
        }
    }
}

TEST_F(QtMessageBoxes, OtherThreadsGetTheBoxOnTheApplicationThread) {
    answerNextBox([this](QMessageBox* box) -> QAbstractButton* {
        EXPECT_EQ(box->thread(), app_->thread());
        return box->button(QMessageBox::Yes);
    });
    // The application thread has to run events while the worker waits, both to show the box and to
    // fire the answering timer.
    QEventLoop loop;
    int answer = -1;
    std::thread worker([&] {
        answer = ui::MessageBox("from a worker", "", ui::MB_YESNO);
        // Queued so that quit runs on the loop's own thread, once exec is handling events.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Joining first makes the worker's write to `answer` visible here.
    worker.join();
    EXPECT_EQ(answer, ui::IDYES);
}

}  // namespace

// Makes no application object, so the tests that need one get it from their fixture.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
