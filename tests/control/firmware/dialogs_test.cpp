// The control's Qt windows on the offscreen platform: the progress dialog while a download runs, the
// modal about box, the property page in a host's window, and the images compiled into the module.
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>

#include "firmware_fixture.h"
#include "ui/property_page.h"
#include "ui/qt_dialogs.h"

namespace jbxtest {
namespace {

using ui::IPropertyPage;
using ui::PropPageInfo;

// The same identifier that the control returns from GetPages.
inline const Guid kPageClsid = guidOf("{DE5DE584-63E8-46B2-95C2-6E0DA135E251}");

class DialogsTest : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        dialogs_.reset();  // the Qt windows themselves
    }
    void TearDown() override {
        FirmwareTest::TearDown();
        // Runs after the base class has torn down its part, so a dialog still alive here was left
        // behind by the control. Other widgets cast to null and pass.
        for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QDialog*>(w), nullptr);
    }

    // Runs `call` while a modal dialog is expected; `inspect` sees the dialog once it is up and must close
    // it. A dialog that is still open after many turns of its event loop is rejected, so nothing hangs.
    void whileModal(const std::function<void()>& call, const std::function<void(QDialog*)>& inspect) {
        int turns = 0;
        bool seen = false;
        QTimer poll;
        poll.setInterval(0);
        // The member under test blocks in the dialog's own event loop, so the test can reach the
        // dialog only from a callback that this loop runs. With an interval of zero the timer
        // fires on each turn.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog && !seen) {
                // Set before inspect runs, because inspect may itself process events and bring the
                // timer back in; the dialog would then be inspected twice.
                seen = true;
                inspect(dialog);
            }
            // Turns count from the start of the timer. From turn 1001 on, a dialog that is still
            // up is closed, and the blocked call returns.
            if (++turns > 1000 && dialog) dialog->reject();
        });
        poll.start();
        call();
        poll.stop();
        // If the call returned without opening a dialog, inspect and the checks in it never ran;
        // this keeps such a test from passing.
        EXPECT_TRUE(seen) << "no modal dialog came up";
    }
};

// Records what the progress dialogs show: their look when they appear and the text of static 201 at
// every paint.
class ProgressWatcher : public QObject {
public:
    struct Shown {
        QString title;
        Qt::WindowFlags flags;
        QRect geometry;
    };
    std::vector<Shown> shown;
    std::vector<std::string> painted;

protected:
    // Installed on the application, the filter sees the events of every widget before the widget
    // does. The text noted at a paint event is therefore the one about to be drawn.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(object)) shown.push_back({dialog->windowTitle(), dialog->windowFlags(), dialog->frameGeometry()});
        if (event->type() == QEvent::Paint)
            if (auto* label = qobject_cast<QLabel*>(object); label && label->objectName() == "control201")
                painted.push_back(label->text().toStdString());
        // False passes the event on; returning true would swallow it, and the dialogs would be
        // neither shown nor painted properly.
        return false;
    }
};

TEST_F(DialogsTest, ProgressDialogIsACentredToolWindowDrawnAtEachPercentage) {
    auto board = openBoard(0x0000);
    ProgressWatcher watcher;
    qApp->installEventFilter(&watcher);

    EXPECT_EQ(download(writeFile(image(7))), 1);

    qApp->removeEventFilter(&watcher);
    // One download opens two dialogs in a fixed order, the first for writing and the second for
    // reading back.
    ASSERT_EQ(watcher.shown.size(), 2u);
    EXPECT_EQ(watcher.shown[0].title, "Upload Status");
    EXPECT_EQ(watcher.shown[1].title, "Verification Status");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& s : watcher.shown) {
        // The mask removes the hint bits, such as those for title and buttons, and leaves the
        // window type to compare.
        EXPECT_EQ(s.flags & Qt::WindowType_Mask, Qt::Tool);
        // Halving odd widths and heights rounds, so the centres may be a pixel apart in each
        // direction.
        EXPECT_LE((s.geometry.center() - screen.center()).manhattanLength(), 2);
        // 113 x 43 dialog units of the dialog's font, at least.
        ui::DialogTemplate t;
        t.fontFace = "MS Sans Serif";
        t.pointSize = 12;
        // Dialog units scale with the font, so the expected size is worked out from the same font
        // and not written as pixels. It is a lower bound because the measured geometry includes
        // the window frame.
        const QRect expected = ui::toPixels({0, 0, 113, 43}, ui::dialogFont(t));
        EXPECT_GE(s.geometry.width(), expected.width());
        EXPECT_GE(s.geometry.height(), expected.height());
    }
    // Each pass draws its percentages in order; the last is 85 for seven bytes.
    const std::vector<std::string> pass = percentTexts({0, 14, 28, 42, 57, 71, 85});
    std::vector<std::string> both = pass;
    both.insert(both.end(), pass.begin(), pass.end());
    // The lists must match exactly, so both a skipped repaint and an extra one fail the test.
    EXPECT_EQ(watcher.painted, both);
}

TEST_F(DialogsTest, HostCallsQueuedBeforeAFirmwareMemberRunAfterItNotInside) {
    auto board = openBoard(0x0000);
    const std::string file = writeFile(image(7));
    for (const char* member : {"DownloadCode", "VerifyFirmware"}) {
        SCOPED_TRACE(member);
        bool inside = false;
        std::vector<bool> ranInside;
        // A queued call and a zero-time timer, as a host's own code would leave them waiting.
        QMetaObject::invokeMethod(qApp, [&] { ranInside.push_back(inside); }, Qt::QueuedConnection);
        QTimer::singleShot(0, qApp, [&] { ranInside.push_back(inside); });
        // Raised after both calls are queued and lowered as soon as the member returns. A callback
        // that runs during the member would note true.
        inside = true;
        const int16_t result = i2(member, {Variant::bstr(file)});
        inside = false;
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(ranInside.empty()) << "the host's calls ran inside the member";
        // Now the waiting calls may run. Two entries of false show that neither was lost and
        // neither ran early.
        QCoreApplication::processEvents();
        EXPECT_EQ(ranInside, (std::vector<bool>{false, false}));
    }
}

TEST_F(DialogsTest, AboutBoxIsModalWithItsIconTextAndOkTwiceInARow) {
    QStringList seen;
    // The second round shows that closing the box leaves nothing that keeps it from opening again
    // or changes its contents.
    for (int round = 0; round < 2; ++round) {
        whileModal([&] { call("AboutBox"); },
                   [&](QDialog* dialog) {
                       // The parts are gathered in one line, such as title|icon|text|OK|default,
                       // so that the rounds can be compared as plain strings.
                       QStringList line{dialog->windowTitle()};
                       for (auto* label : dialog->findChildren<QLabel*>()) {
                           if (!label->pixmap().isNull()) line << "icon";
                           if (!label->text().isEmpty()) line << label->text();
                       }
                       auto* ok = dialog->findChild<QPushButton*>("control1");
                       // A failed ASSERT leaves only this lambda, with the dialog still open; the
                       // turn limit in whileModal then closes it.
                       ASSERT_NE(ok, nullptr);
                       line << ok->text() << (ok->isDefault() ? "default" : "");
                       EXPECT_TRUE(dialog->isModal());
                       seen << line.join("|");
                       ok->click();
                   });
    }
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].startsWith("About Veltrix 4700 Control|icon|Veltrix 4700 ActiveX Control, Version 2.0|"))
        << seen[0].toStdString();
    EXPECT_TRUE(seen[0].endsWith("|OK|default")) << seen[0].toStdString();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_TRUE(recorder_->shown().empty());
}

TEST_F(DialogsTest, AboutBoxClosedWithEscapeReturnsAsWell) {
    // reject() is what QDialog calls for the Escape key. The test passes when AboutBox returns
    // after it.
    whileModal([&] { call("AboutBox"); }, [](QDialog* dialog) { dialog->reject(); });
}

TEST_F(DialogsTest, PropertyPageShowsTheBuildLineInTheHostsWindow) {
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(kPageClsid, nullptr, ui::IID_IPropertyPage, page.putVoid()), S_OK);
    Guid byName;
    ASSERT_EQ(CLSIDFromProgID("JBX4700CTRL.JBX4700CtrlPropPage.1", &byName), S_OK);
    EXPECT_EQ(byName, kPageClsid);

    PropPageInfo info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.title, "General");
    EXPECT_GT(info.width, info.height);
    // The array holds a plain pointer, while the fixture's control_ keeps the object alive during
    // the call.
    IUnknown* objects[] = {control()};
    EXPECT_EQ(page->SetObjects(1, objects), S_OK);

    QWidget sheet;
    ASSERT_EQ(page->Activate(&sheet, QRect(0, 0, info.width, info.height), true), S_OK);
    // A page that is already active refuses a second activation, and the first one stays in place:
    // the label is looked up right after.
    EXPECT_EQ(page->Activate(&sheet, QRect(), true), E_UNEXPECTED);
    auto* line = sheet.findChild<QLabel*>("control202");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "Win32 Unicode Release Version");
    EXPECT_GE(line->width(), line->sizeHint().width());  // widened for this platform's font, not clipped
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    // isVisible is true only when the parents are shown as well, so the sheet has to be shown
    // before the label is tested.
    sheet.show();
    EXPECT_EQ(page->Show(true), S_OK);
    EXPECT_TRUE(line->isVisible());

    EXPECT_EQ(page->Deactivate(), S_OK);
    // The label must be gone as soon as Deactivate returns, because the host may destroy its
    // window next.
    EXPECT_EQ(sheet.findChild<QLabel*>("control202"), nullptr);
    EXPECT_EQ(page->Show(true), E_UNEXPECTED);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    // The page is inactive again here, so the error is about the missing parent window and not
    // about a repeated activation.
    EXPECT_EQ(page->Activate(nullptr, QRect(), false), E_POINTER);
}

TEST_F(DialogsTest, PropertyPageIsUnregisteredWithTheModule) {
    // SetUp registered the page along with the control, and one call has to remove both.
    ASSERT_EQ(callModuleExport("DllUnregisterServer"), S_OK);
    ComPtr<IPropertyPage> page;
    EXPECT_EQ(CoCreateInstance(kPageClsid, nullptr, ui::IID_IPropertyPage, page.putVoid()),
              REGDB_E_CLASSNOTREG);
    Guid byName;
    EXPECT_NE(CLSIDFromProgID("JBX4700CTRL.JBX4700CtrlPropPage.1", &byName), S_OK);
}

TEST_F(DialogsTest, IconAndToolboxBitmapAreCompiledIntoTheModule) {
    control();  // loads the module, which brings its images
    const QIcon icon(":/jbx_ctrl/icon1.ico");
    const auto sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    const QImage bitmap(":/jbx_ctrl/bitmap1.bmp");
    EXPECT_EQ(bitmap.size(), QSize(16, 16));
    // colorCount is 0 for an image without a palette, so the two limits together ask for a palette
    // of 1 to 16 colours.
    EXPECT_GT(bitmap.colorCount(), 0);
    EXPECT_LE(bitmap.colorCount(), 16);
}

}  // namespace
}  // namespace jbxtest
