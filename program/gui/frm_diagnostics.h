// The "Diagnostics" dialog: buttons that run the device listings into the status log (each reports its
// own failures there) and reboot the board. It stays open after every button.
#pragma once

#include <QDialog>

#include <array>
#include <functional>

class QPushButton;

namespace program {

class DeviceListings;
class SpinnerList;

class frmDiagnostics : public QDialog {
    Q_OBJECT
public:
    // `reboot` is the main window's mnuConfigReboot_Click.
    frmDiagnostics(DeviceListings& listings, std::function<void()> reboot, QWidget* parent = nullptr);

    QPushButton* Command(int n) const { return buttons_.at(size_t(n - 1)); }  // Command1 .. Command8
    SpinnerList* List1(int index) const { return lists_.at(size_t(index)); }

private:
    void List1_Scroll(int index);
    int16_t endPoint(int index) const;

    DeviceListings& listings_;
    std::function<void()> reboot_;
    std::array<QPushButton*, 8> buttons_{};
    std::array<SpinnerList*, 2> lists_{};
};

}  // namespace program
