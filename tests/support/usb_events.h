// Arrival and removal events a transport sends, kept for a test to wait for and compare.
#pragma once

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "usbfn/transport.h"

namespace jbxtest {

// One event as text: "arrived sim-1 4a42:3311", "left 1-3 4a42:3300".
inline std::string describe(const usbfn::UsbEvent& event) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", event.device.vendorId, event.device.productId);
    return std::string(event.kind == usbfn::UsbEvent::Kind::Arrived ? "arrived " : "left ") + event.device.location +
           " " + ids;
}

class UsbEventLog {
public:
    usbfn::UsbEventHandler handler() {
        return [this](const usbfn::UsbEvent& event) {
            {
                std::lock_guard lock(mutex_);
                events_.push_back(describe(event));
            }
            changed_.notify_all();
        };
    }
    // The events so far, once `done` holds for them (or the wait gave up after `patience`).
    template <typename Done>
    std::vector<std::string> waitUntil(Done done, std::chrono::seconds patience = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, patience, [&] { return done(events_); });
        return events_;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

}  // namespace jbxtest
