// One installable implementation of an interface per process, with a default when none is installed;
// the adapters of this layer (file dialog, pointer, help) keep theirs in one of these.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace ui {

template <class Interface, class Default>
class ServiceSlot {
public:
    std::shared_ptr<Interface> exchange(std::shared_ptr<Interface> next) {
        std::lock_guard lock(mutex_);
        return std::exchange(installed_, std::move(next));
    }
    std::shared_ptr<Interface> get() {
        {
            std::lock_guard lock(mutex_);
            if (installed_) return installed_;
        }
        static const std::shared_ptr<Interface> defaults = std::make_shared<Default>();
        return defaults;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Interface> installed_;
};

// Installs a recorder for the lifetime of the guard (tests); what was installed before comes back after.
template <class Recorder, class Interface, std::shared_ptr<Interface> (*Exchange)(std::shared_ptr<Interface>)>
class ScopedRecorder {
public:
    template <class... Args>
    explicit ScopedRecorder(Args&&... args)
        : recorder_(std::make_shared<Recorder>(std::forward<Args>(args)...)), previous_(Exchange(recorder_)) {}
    ~ScopedRecorder() { Exchange(std::move(previous_)); }
    ScopedRecorder(const ScopedRecorder&) = delete;
    ScopedRecorder& operator=(const ScopedRecorder&) = delete;
    Recorder& operator*() const { return *recorder_; }
    Recorder* operator->() const { return recorder_.get(); }

private:
    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<Interface> previous_;
};

}  // namespace ui
