// The run configuration dialog "Configuration": the delay after every command and between passes, and
// continuous or counted passes. Each text box keeps its scroll bar and itself in step through the change
// rule; Apply stores the boxes' values in the run settings, Cancel leaves them.
#pragma once

#include <QDialog>
#include <QLineEdit>

#include <array>

#include "core/dialogs.h"
#include "core/run_settings.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace program {

// A text box that selects its whole text whenever it gets the focus (txt..._GotFocus), also by a click:
// the click that brings the focus does not put the caret where it lands, so typing replaces the text.
class SelectingLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool focusedByClick_ = false;
};

class frmConfig : public QDialog {
    Q_OBJECT
public:
    explicit frmConfig(RunSettings& settings, QWidget* parent = nullptr);

    QLineEdit* txtCmdDelay() const { return boxes_[0]; }
    QLineEdit* txtExecDelay() const { return boxes_[1]; }
    QLineEdit* txtIterations() const { return boxes_[2]; }
    QLineEdit* textBox(int index) const { return boxes_.at(size_t(index)); }
    QScrollBar* scrTime(int index) const { return scrollBars_.at(size_t(index)); }
    QRadioButton* Option1(int index) const { return options_.at(size_t(index)); }
    QPushButton* Command1() const { return apply_; }   // "&Apply"
    QPushButton* Command2() const { return cancel_; }  // "&Cancel"
    QGroupBox* Frame1() const { return frame1_; }
    QGroupBox* Frame2() const { return frame2_; }

private:
    void Form_Load();
    void Option1_Click(int index);
    void scrTime_Change(int index);
    void txt_Change(int index);
    void Command1_Click();

    RunSettings& settings_;
    std::array<QLineEdit*, 3> boxes_{};
    std::array<QScrollBar*, 3> scrollBars_{};
    std::array<QRadioButton*, 2> options_{};
    QGroupBox* frame1_;
    QGroupBox* frame2_;
    QPushButton* apply_;
    QPushButton* cancel_;
};

}  // namespace program
