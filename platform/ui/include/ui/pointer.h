// The busy (hourglass) mouse pointer behind an interface: the application's override cursor in a program,
// nothing elsewhere, and a recorder for tests.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ui/service_slot.h"

namespace ui {

class BusyPointer {
public:
    virtual ~BusyPointer() = default;
    // Sets the pointer to the hourglass (true) or back to the default (false); not counted, as the
    // platform's pointer property is a value, so two "busy" and one "default" leave the default.
    virtual void setBusy(bool busy) = 0;
};

class DefaultBusyPointer : public BusyPointer {
public:
    void setBusy(bool busy) override;

private:
    bool busy_ = false;
};

// The busy pointer belongs to the program's windows, not to a box or dialog that asks the user something:
// while one of these lives (around a modal message box or file dialog), the pointer is the default one,
// and the busy pointer comes back afterwards if the work around the box is still going on.
class DefaultPointerWhileModal {
public:
    DefaultPointerWhileModal();
    ~DefaultPointerWhileModal();
    DefaultPointerWhileModal(const DefaultPointerWhileModal&) = delete;
    DefaultPointerWhileModal& operator=(const DefaultPointerWhileModal&) = delete;

private:
    int busyShape_ = -1;  // the shape that was shown before, -1 when nothing was changed
};

std::shared_ptr<BusyPointer> setBusyPointer(std::shared_ptr<BusyPointer> pointer);  // returns the previous one
std::shared_ptr<BusyPointer> busyPointer();

class PointerRecorder : public BusyPointer {
public:
    void setBusy(bool busy) override;
    bool busy() const;                // the pointer's state now
    std::vector<bool> changes() const;  // every call, in order

private:
    mutable std::mutex mutex_;
    std::vector<bool> changes_;
};

using ScopedPointerRecorder = ScopedRecorder<PointerRecorder, BusyPointer, &setBusyPointer>;

}  // namespace ui
