// Every window and dialog of the program, shown offscreen in the program's face: no label, button, option,
// check box, frame caption or tab caption holds a text that is wider (or taller) than the room its box
// gives the text.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>

#include "dialog_fixture.h"
#include "gui/frm_about.h"
#include "gui/frm_config.h"
#include "gui/frm_diagnostics.h"
#include "gui/frm_small_dialogs.h"

namespace jbxtest {
namespace {

// The text as drawn: "&&" is an ampersand, a single "&" marks the access key and takes no room.
QString shownText(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

QSize textSize(const QFontMetrics& fm, const QString& text) {
    QStringList lines = text.split('\n');
    while (lines.size() > 1 && lines.back().trimmed().isEmpty()) lines.removeLast();
    int width = 0;
    for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line.trimmed()));
    return {width, fm.height() * int(lines.size())};
}

// What a user would find cut, one line per text: the window, the widget and the text with need and room.
class CutTexts {
public:
    void check(QWidget* window) {
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (QWidget* w : widgets) {
            if (!w->isVisibleTo(window)) continue;  // a page behind another tab is looked at with its tab
            if (auto* label = qobject_cast<QLabel*>(w)) checkLabel(window, label);
            else if (auto* button = qobject_cast<QAbstractButton*>(w)) checkButton(window, button);
            else if (auto* group = qobject_cast<QGroupBox*>(w)) checkGroup(window, group);
            else if (auto* tabs = qobject_cast<QTabBar*>(w)) checkTabs(window, tabs);
        }
        ++windows_;
    }
    const std::vector<std::string>& cut() const { return cut_; }
    int windows() const { return windows_; }

private:
    void report(QWidget* window, QWidget* w, const QString& text, QSize need, QSize room) {
        if (need.width() <= room.width() && need.height() <= room.height()) return;
        cut_.push_back(QString("%1: %2 \"%3\" needs %4x%5, has %6x%7")
                           .arg(window->windowTitle(), w->metaObject()->className(), text)
                           .arg(need.width()).arg(need.height()).arg(room.width()).arg(room.height())
                           .toStdString());
    }
    void checkLabel(QWidget* window, QLabel* label) {
        if (label->text().isEmpty()) return;
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        const QString text = label->text();
        QSize need = textSize(label->fontMetrics(), text);
        if (label->wordWrap())
            need = {0, label->fontMetrics().boundingRect(room, Qt::TextWordWrap, text).height()};
        report(window, label, text, need, room.size());
    }
    void checkButton(QWidget* window, QAbstractButton* button) {
        if (button->text().isEmpty()) return;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QRadioButton*>(button)) contents = QStyle::SE_RadioButtonContents;
        else if (qobject_cast<QCheckBox*>(button)) contents = QStyle::SE_CheckBoxContents;
        const QRect room = button->style()->subElementRect(contents, &option, button);
        QSize need = textSize(button->fontMetrics(), shownText(button->text()));
        if (!button->icon().isNull()) need.rwidth() += button->iconSize().width() + 4;
        report(window, button, button->text(), need, room.size());
    }
    void checkGroup(QWidget* window, QGroupBox* group) {
        if (group->title().isEmpty()) return;
        QSize need = textSize(group->fontMetrics(), shownText(group->title()));
        need.rwidth() += 2 * group->fontMetrics().averageCharWidth();  // the frame line on both sides
        report(window, group, group->title(), {need.width(), 0}, group->size());
    }
    void checkTabs(QWidget* window, QTabBar* tabs) {
        for (int i = 0; i < tabs->count(); ++i) {
            QStyleOptionTab option;
            option.initFrom(tabs);
            option.shape = tabs->shape();
            option.text = tabs->tabText(i);
            option.rect = tabs->tabRect(i);
            const QRect room = tabs->style()->subElementRect(QStyle::SE_TabBarTabText, &option, tabs);
            report(window, tabs, tabs->tabText(i), textSize(tabs->fontMetrics(), shownText(tabs->tabText(i))),
                   room.intersected(tabs->rect()).size());
        }
    }

    std::vector<std::string> cut_;
    int windows_ = 0;
};

TEST_F(DialogTest, NoTextInAnyWindowOrDialogIsWiderThanItsBox) {
    plugBoard();  // the about box then shows every version
    auto& w = mainWindow();
    w.show();
    QApplication::processEvents();
    CutTexts texts;
    texts.check(&w);
    // Every tab of the command editor in turn, as the user brings it to the front.
    auto* tabs = w.findChild<QTabWidget*>("sstCommands");
    ASSERT_TRUE(tabs);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        texts.check(tabs->currentWidget());
    }

    const auto modal = [&](const char* item) {
        whenModal<QDialog>([&](QDialog& d) { texts.check(&d); });
        w.action(item)->trigger();
    };
    modal("mnuRunConfiguration");
    modal("mnuSetEEAdd");
    modal("mnuTesting");

    const auto shownTopLevel = [](const char* className) -> QWidget* {
        for (auto* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->inherits(className)) return top;
        return nullptr;
    };
    w.action("mnuHelpAbout")->trigger();
    ASSERT_TRUE(shownTopLevel("program::frmAbout"));
    texts.check(shownTopLevel("program::frmAbout"));
    w.action("mnuImage")->trigger();
    ASSERT_TRUE(shownTopLevel("program::frmAdjust"));
    texts.check(shownTopLevel("program::frmAdjust"));
    // No command opens the frequency chooser; it is looked at all the same.
    auto* frequency = new program::frmParFrequency(w.session().control(), w.session().ui(), &w);
    frequency->show();
    QApplication::processEvents();
    texts.check(frequency);
    frequency->close();

    EXPECT_EQ(texts.windows(), 11);
    EXPECT_EQ(texts.cut(), std::vector<std::string>{});
}

}  // namespace
}  // namespace jbxtest
