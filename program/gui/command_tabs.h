// The command editor: the tab control sstCommands, on whose four tabs the user picks a board command and
// its argument and presses Apply, which adds the command row and its argument row to the script. It
// composes script rows only; block lists are tested by the block-list parser before anything is added.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;

namespace program {

class CommandTabs : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // AddScriptRow of the script window.
        std::function<void(const QString& text, int16_t kind)> addScriptRow;
        // PreformMultiBlockCmd with command type 0: 1 for a valid list, else 5 after its message box.
        std::function<int16_t(const QString& list)> checkBlockList;
        // Tells the user that a text is too long for a block-list box.
        std::function<void(const QString& message)> refuse;
    };

    // The tabs of one row: Load, Reset, Clear (with arguments), Float Mirrors.
    enum Tab { LoadTab = 0, ResetTab = 1, ClearTab = 2, FloatTab = 3 };

    CommandTabs(Hooks hooks, QWidget* parent = nullptr);

    // Apply of each tab; a call acts whatever the button's enabled state.
    void cmdApply_Click();
    void cmdResApply_Click();
    void cmdClrApply_Click();
    void cmdPark_Click();
    // The Apply of the current tab (the script window's INS).
    void ApplyCurrentTab();
    // Makes the Load tab usable, for good.
    void EnableTab();

    // Form_Load's part: the tab control's width from the window's inner width, in twips.
    void setInnerWidthTwips(double width);

    // The controls, for the window and for tests.
    QTabWidget* sstCommands() const { return sstCommands_; }
    QRadioButton* optLoadCom(int i) const { return optLoadCom_[static_cast<size_t>(i)]; }
    QRadioButton* optClrCom(int i) const { return optClrCom_[static_cast<size_t>(i)]; }
    QRadioButton* optLoadArg(int i) const { return args_[LoadTab].option[static_cast<size_t>(i)]; }
    QRadioButton* optRes(int i) const { return args_[ResetTab].option[static_cast<size_t>(i)]; }
    QRadioButton* optClrArg(int i) const { return args_[ClearTab].option[static_cast<size_t>(i)]; }
    QLineEdit* txtSingle() const { return args_[LoadTab].single; }
    QLineEdit* txtResSingle() const { return args_[ResetTab].single; }
    QLineEdit* txtClrSingle() const { return args_[ClearTab].single; }
    QLineEdit* txtMultiple() const { return args_[LoadTab].multiple; }
    QLineEdit* txtResMultiple() const { return args_[ResetTab].multiple; }
    QLineEdit* txtClrMultiple() const { return args_[ClearTab].multiple; }
    QScrollBar* scrChangeBlocks(int i) const { return args_[static_cast<size_t>(i)].spinner; }
    QPushButton* cmdApply() const { return apply_[LoadTab]; }
    QPushButton* cmdResApply() const { return apply_[ResetTab]; }
    QPushButton* cmdClrApply() const { return apply_[ClearTab]; }
    QPushButton* cmdPark() const { return cmdPark_; }

private:
    // The argument controls of one tab.
    struct Arguments {
        std::array<QRadioButton*, 3> option{};  // "Single Block", "Multiple Blocks", "Global"
        QLineEdit* single = nullptr;
        QScrollBar* spinner = nullptr;
        QLineEdit* multiple = nullptr;
    };

    QWidget* buildArgumentTab(int tab, int argumentTop);
    void ArgumentOption_Click(int tab, int index);  // optLoadArg_Click, optRes_Click, optClrArg_Click
    void scrChangeBlocks_Change(int index);
    void Multiple_Change(int tab);                  // txtMultiple_Change, txtResMultiple_Change, ...
    // Steps 1 to 3 of an Apply: argument, go-ahead, then the command row and its argument row.
    void ApplyArguments(int tab, const QString& commandWord);

    Hooks hooks_;
    QTabWidget* sstCommands_ = nullptr;
    std::array<QRadioButton*, 2> optLoadCom_{};
    std::array<QRadioButton*, 2> optClrCom_{};
    std::array<Arguments, 3> args_{};
    std::array<QPushButton*, 3> apply_{};
    QPushButton* cmdPark_ = nullptr;
};

// An argument box enabled with a white background, or disabled in the button-face colour.
void SetBoxEnabled(QLineEdit* box, bool enabled);

}  // namespace program
