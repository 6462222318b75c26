// The threshold dialog "Adjust Image" (modeless), the EEPROM address dialog "EEProm Address" (modal) and
// the frequency chooser "Set Frequency", which no command opens.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace program {

class DeviceControl;
class ProgramUi;
class SpinnerList;
class StatusLog;

class frmAdjust : public QDialog {
    Q_OBJECT
public:
    // `cutoff` is the program's preview threshold, which Apply changes.
    frmAdjust(ProgramUi& ui, int16_t& cutoff, QWidget* parent = nullptr);

    // lstcutoff: the edit field and the list that stays open below it.
    QLineEdit* lstcutoffText() const { return edit_; }
    QListWidget* lstcutoffList() const { return list_; }
    QPushButton* Command2() const { return apply_; }   // "&Apply"
    QPushButton* Command1() const { return cancel_; }  // "&Cancel"

private:
    void Command2_Click();
    ProgramUi& ui_;
    int16_t& cutoff_;
    QLineEdit* edit_;
    QListWidget* list_;
    QPushButton* apply_;
    QPushButton* cancel_;
};

// Shows the one threshold dialog, created when none is open (frmCommands.AdjustImage).
frmAdjust* ShowAdjustImage(ProgramUi& ui, int16_t& cutoff, QWidget* parent);

class frmEEPromAdd : public QDialog {
    Q_OBJECT
public:
    frmEEPromAdd(DeviceControl& control, StatusLog& log, QWidget* parent = nullptr);

    QComboBox* AddCombo() const { return combo_; }
    QPushButton* Command1() const { return set_; }  // "Set Address"

private:
    void Command1_Click();
    DeviceControl& control_;
    StatusLog& log_;
    QComboBox* combo_;
    QPushButton* set_;
};

class frmParFrequency : public QDialog {
    Q_OBJECT
public:
    frmParFrequency(DeviceControl& control, ProgramUi& ui, QWidget* parent = nullptr);

    SpinnerList* lstFreq() const { return list_; }
    QPushButton* Command2() const { return apply_; }   // "&Apply"
    QPushButton* Command1() const { return cancel_; }  // "&Cancel"

private:
    void Command2_Click();
    DeviceControl& control_;
    ProgramUi& ui_;
    SpinnerList* list_;
    QPushButton* apply_;
    QPushButton* cancel_;
};

}  // namespace program
