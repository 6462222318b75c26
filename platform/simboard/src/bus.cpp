// The simulated bus, the transport over it, and the boards made from the settings.
#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "simboard/simboard.h"

namespace simboard {
namespace {

// Guards the factory below. It is function-local for the same reason as the factory:
// setUnprogrammedFactory locks it while static initialisers are still running.
std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}
// Function-local so that a registration from another source's static initialiser finds it constructed.
std::function<std::shared_ptr<SimDevice>()>& unprogrammedFactory() {
    // Empty until setUnprogrammedFactory fills it, so readers test it before calling.
    static std::function<std::shared_ptr<SimDevice>()> factory;
    return factory;
}

std::string trim(std::string text) {
    // Takes unsigned char because std::isspace is undefined for negative values, which a plain
    // char above 0x7F can be.
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

// Item `index` of a comma-separated setting, the last item for indexes beyond it; "" when unset.
std::string settingItem(const char* name, int index) {
    // With "3, 5,7", index 1 gives "5" and index 9 gives "7", so a single value serves all boards.
    // An empty item counts as an item: "3," gives "" from index 1 on, and the callers then keep
    // their default.
    const char* raw = std::getenv(name);
    if (!raw || !*raw) return {};
    std::vector<std::string> items;
    std::string text = raw;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        items.push_back(trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The split yields at least one item, so size() - 1 cannot wrap. A negative index picks the
    // first item.
    return items[std::min<size_t>(size_t(std::max(index, 0)), items.size() - 1)];
}

void warn(const char* name, const std::string& item, const char* what) {
    diagnostics::sayf("simboard: %s: '%s' is not %s; keeping the default", name, item.c_str(), what);
}

// Decimal, or hexadecimal after 0x; a leading zero does not make a number octal.
template <typename T>
void numberSetting(const char* name, int index, T* value) {
    // Writes *value only after the whole item has parsed. Unset or bad text leaves the caller's
    // default in place, and bad text is also reported.
    const std::string item = settingItem(name, index);
    if (item.empty()) return;
    // "0x1F" becomes 31 and "010" becomes 10. A bare "0x" is too short to count as hexadecimal, so
    // it is read as decimal, stops at the x and is refused.
    const bool hex = item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X');
    const char* digits = item.data() + (hex ? 2 : 0);
    const char* last = item.data() + item.size();
    T v{};
    const auto [stop, error] = std::from_chars(digits, last, v, hex ? 16 : 10);
    // from_chars stops quietly at the first character it can't use, so "12a" would pass as 12
    // without the check on stop. A number too large for T comes back as an error instead of
    // wrapping.
    if (digits == last || error != std::errc{} || stop != last) {
        warn(name, item, "a number in range");
        return;
    }
    *value = v;
}

// The handle a transport user holds: it stays bound to the device it opened, so a device that left the
// bus (or was replaced in its slot) answers NoDevice from then on.
class SimUsbDevice : public usbfn::UsbDevice {
public:
    SimUsbDevice(std::string location, std::shared_ptr<SimDevice> device, uint64_t plugIn)
        : location_(std::move(location)), device_(std::move(device)), plugIn_(plugIn) {}

    UsbStatus controlTransfer(const SetupPacket& setup, uint8_t* data, size_t* transferred) override {
        // The bus lock is already released when the device is called. It has to be, because
        // Microcontroller::control can call back into the bus to replace itself.
        if (!attached()) return gone(transferred);
        return device_->control(setup, data, transferred);
    }
    UsbStatus bulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* transferred) override {
        if (!attached()) return gone(transferred);
        return device_->bulkOut(endpoint, data, length, transferred);
    }
    UsbStatus clearHalt(uint8_t endpoint) override {
        return attached() ? device_->clearHalt(endpoint) : UsbStatus::NoDevice;
    }
    UsbStatus abortEndpoint(uint8_t endpoint) override {
        return attached() ? device_->abortEndpoint(endpoint) : UsbStatus::NoDevice;
    }
    UsbStatus resetDevice() override { return attached() ? device_->resetDevice() : UsbStatus::NoDevice; }
    bool attached() override {
        // Comparing the device alone is not enough, since the same object can be unplugged and
        // plugged in again. If it was opened at plug-in 1 and returned to its slot as plug-in 2,
        // the pointers match but the numbers differ, and the old handle stays dead.
        uint64_t plugIn = 0;
        return SimBus::instance().device(location_, &plugIn) == device_ && plugIn == plugIn_;
    }
    // Asks the held device without checking attached(), so it answers after the device has left
    // the bus too.
    std::optional<usbfn::DriverVersion> driverVersion() override { return device_->driverVersion(); }

private:
    static UsbStatus gone(size_t* transferred) {
        if (transferred) *transferred = 0;
        return UsbStatus::NoDevice;
    }
    std::string location_;
    std::shared_ptr<SimDevice> device_;
    uint64_t plugIn_;
};

// Keeps no state of its own; its methods forward to the one SimBus. Enumerating and opening first
// populate the bus, so whichever comes first finds the boards from the settings.
class SimTransport : public usbfn::UsbTransport {
public:
    std::string name() const override { return "the simulated bus"; }
    std::unique_ptr<usbfn::UsbSubscription> subscribe(usbfn::UsbEventHandler handler) override {
        // Does not populate the bus. Someone who subscribes before the first enumerate therefore
        // gets Arrived events for the boards that call plugs in.
        return SimBus::instance().subscribe(std::move(handler));
    }
    std::vector<usbfn::UsbDeviceInfo> enumerate() override {
        SimBus::instance().populateFromSettings();
        return SimBus::instance().present();
    }
    UsbStatus open(const std::string& location, std::unique_ptr<usbfn::UsbDevice>* device) override {
        SimBus::instance().populateFromSettings();
        uint64_t plugIn = 0;
        auto sim = SimBus::instance().device(location, &plugIn);
        // *device is left untouched when the location is unknown or its slot is empty.
        if (!sim) return UsbStatus::NotFound;
        *device = std::make_unique<SimUsbDevice>(location, std::move(sim), plugIn);
        return UsbStatus::Ok;
    }
};

using usbfn::UsbEvent;

// Calls into the device for its ids, so the bus methods build events after releasing mutex_. The
// device must not be null.
UsbEvent event(UsbEvent::Kind kind, const std::string& location, const std::shared_ptr<SimDevice>& device) {
    return {kind, {location, device->vendorId(), device->productId()}};
}

class SimSubscription : public usbfn::UsbSubscription {
public:
    explicit SimSubscription(std::shared_ptr<usbfn::GuardedHandler> handler) : handler_(std::move(handler)) {}
    // The bus holds only a weak reference, but notify may have taken a shared one for a delivery
    // under way. Letting go of the handler would not stop that delivery, so it is switched off
    // explicitly.
    ~SimSubscription() override { handler_->off(); }

private:
    std::shared_ptr<usbfn::GuardedHandler> handler_;
};

void nameAfterSlot(const std::shared_ptr<SimDevice>& device, const std::string& location) {
    device->setTraceName(location);
}

}  // namespace

// Starts from the declared defaults and overrides what the settings give for board `index`. The
// numeric settings and the speed are lists with one item per board; the trace path is taken whole,
// so the boards share it.
BoardConfig BoardConfig::fromSettings(int index) {
    BoardConfig config;
    config.vendorId = board::vendorId();
    config.productId = board::productId();
    numberSetting("JBX_SIM_FIRMWARE_REV", index, &config.firmwareRev);
    numberSetting("JBX_SIM_HARDWARE_REV", index, &config.hardwareRev);
    numberSetting("JBX_SIM_EEPROM_ADDRESS", index, &config.eepromAddress);
    numberSetting("JBX_SIM_DEVICE_STATUS", index, &config.deviceStatus);
    numberSetting("JBX_SIM_VENDOR_STATUS", index, &config.vendorStatus);
    numberSetting("JBX_SIM_ENDPOINT_STATUS", index, &config.endpointStatus);
    std::string speed = settingItem("JBX_SIM_SPEED", index);
    // Lowercased first, so "Full" matches too; a warning therefore shows the lowercased text.
    std::transform(speed.begin(), speed.end(), speed.begin(), [](unsigned char c) { return std::tolower(c); });
    if (speed == "full") config.highSpeed = false;
    else if (speed == "high" || speed.empty()) config.highSpeed = true;
    else warn("JBX_SIM_SPEED", speed, "high or full");
    if (const char* trace = std::getenv("JBX_SIM_TRACE")) config.tracePath = trace;
    return config;
}

SimBus& SimBus::instance() {
    static SimBus* bus = new SimBus;  // never destroyed: handles may outlive static destruction
    return *bus;
}

// Returns the location used, or "" when the device is null or the named slot is occupied, in which
// case nothing is announced. An empty location asks for a generated name.
std::string SimBus::plug(std::shared_ptr<SimDevice> device, std::string location) {
    if (!device) return {};
    {
        std::lock_guard lock(mutex_);
        // Marks the bus as set up by hand, which keeps populateFromSettings from adding its own
        // boards later.
        touched_ = true;
        auto named = [&](const std::string& name) {
            return std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.location == name; });
        };
        if (location.empty()) {
            // Slots named by callers may already use a generated name, and emptied slots keep
            // theirs. With sim-1 taken, a counter at 1 moves on and the device gets sim-2.
            do location = "sim-" + std::to_string(nextSlot_++);
            while (named(location) != slots_.end());
            slots_.push_back({location, device, ++plugIns_});
        } else if (auto it = named(location); it != slots_.end()) {
            if (it->device) return {};
            it->device = device;
            // Each arrival takes a fresh number, so handles opened on the slot's earlier occupant
            // no longer match.
            it->plugIn = ++plugIns_;
        } else {
            slots_.push_back({location, device, ++plugIns_});
        }
    }
    // Done after the lock is released, because notify takes mutex_ itself and handlers may call
    // back into the bus.
    nameAfterSlot(device, location);
    notify({event(UsbEvent::Kind::Arrived, location, device)});
    return location;
}

void SimBus::unplug(const std::string& location) {
    std::shared_ptr<SimDevice> left;
    {
        std::lock_guard lock(mutex_);
        touched_ = true;
        // The slot stays in the list with no device, so its name remains reserved and a later plug
        // there reuses its position.
        for (auto& slot : slots_)
            if (slot.location == location && slot.device) left = std::exchange(slot.device, nullptr);
    }
    if (left) notify({event(UsbEvent::Kind::Left, location, left)});
}

// Swaps the occupant in one locked step, so nobody sees the slot empty in between. A null device
// empties the slot, and an unknown location gets a new slot if there is a device for it.
void SimBus::replace(const std::string& location, std::shared_ptr<SimDevice> device) {
    std::shared_ptr<SimDevice> left;
    {
        std::lock_guard lock(mutex_);
        touched_ = true;
        auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.location == location; });
        if (it != slots_.end()) {
            left = std::exchange(it->device, device);
            it->plugIn = ++plugIns_;
        } else if (device) {
            slots_.push_back({location, device, ++plugIns_});
        }
    }
    if (device) nameAfterSlot(device, location);
    std::vector<UsbEvent> events;
    // Left goes before Arrived in one batch, so a subscriber drops the old device before it learns
    // of the new one at the same location.
    if (left) events.push_back(event(UsbEvent::Kind::Left, location, left));
    if (device) events.push_back(event(UsbEvent::Kind::Arrived, location, device));
    notify(events);
}

void SimBus::clear() {
    std::vector<std::pair<std::string, std::shared_ptr<SimDevice>>> left;
    {
        std::lock_guard lock(mutex_);
        touched_ = true;
        for (const auto& slot : slots_)
            if (slot.device) left.emplace_back(slot.location, slot.device);
        slots_.clear();
        // Names start again at sim-1, but plugIns_ keeps counting. A handle from before the clear
        // therefore cannot match a new device in a new sim-1.
        nextSlot_ = 1;
    }
    std::vector<UsbEvent> events;
    for (const auto& [location, device] : left) events.push_back(event(UsbEvent::Kind::Left, location, device));
    if (!events.empty()) notify(events);
}

// Empties the bus and then lets the settings apply again. The flag is lowered last because clear()
// raises it.
void SimBus::reset() {
    clear();
    std::lock_guard lock(mutex_);
    touched_ = false;
}

// Returns null for both an unknown location and an empty slot. The plug-in number tells them
// apart: 0 for unknown, the last occupant's number for an empty slot.
std::shared_ptr<SimDevice> SimBus::device(const std::string& location, uint64_t* plugIn) const {
    std::lock_guard lock(mutex_);
    for (const auto& slot : slots_) {
        if (slot.location != location) continue;
        if (plugIn) *plugIn = slot.plugIn;
        return slot.device;
    }
    if (plugIn) *plugIn = 0;
    return nullptr;
}

std::vector<usbfn::UsbDeviceInfo> SimBus::present() const {
    std::vector<std::pair<std::string, std::shared_ptr<SimDevice>>> devices;
    {
        std::lock_guard lock(mutex_);
        for (const auto& slot : slots_)
            if (slot.device) devices.emplace_back(slot.location, slot.device);
    }
    // Asked outside the lock: a device may be busy re-plugging itself.
    std::vector<usbfn::UsbDeviceInfo> out;
    for (const auto& [location, device] : devices) out.push_back({location, device->vendorId(), device->productId()});
    return out;
}

std::unique_ptr<usbfn::UsbSubscription> SimBus::subscribe(usbfn::UsbEventHandler handler) {
    auto guarded = std::make_shared<usbfn::GuardedHandler>(std::move(handler));
    std::lock_guard lock(mutex_);
    // Ended subscriptions leave expired weak references behind; they are swept out here, so the
    // list does not grow with each new subscriber.
    std::erase_if(subscribers_, [](const auto& s) { return s.expired(); });
    subscribers_.push_back(guarded);
    return std::make_unique<SimSubscription>(std::move(guarded));
}

void SimBus::notify(const std::vector<UsbEvent>& events) {
    // The live handlers are collected under the lock and called after it is released, so a handler
    // may use the bus. Each one gets the whole batch in order before the next handler starts.
    std::vector<std::shared_ptr<usbfn::GuardedHandler>> subscribers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : subscribers_)
            if (auto handler = s.lock()) subscribers.push_back(std::move(handler));
    }
    for (const auto& handler : subscribers)
        for (const UsbEvent& e : events) handler->call(e);
}

void SimBus::populateFromSettings() {
    // Held until the boards are plugged in, so a second thread waits here and then finds a filled
    // bus, not one that is half populated.
    std::lock_guard populating(populating_);
    {
        std::lock_guard lock(mutex_);
        if (touched_) return;
        // Set before any plugging, so the settings are applied at most once until reset(), even
        // when they yield no board.
        touched_ = true;
    }
    const std::string unprogrammed = trim(std::getenv("JBX_SIM_UNPROGRAMMED") ? std::getenv("JBX_SIM_UNPROGRAMMED") : "");
    if (!unprogrammed.empty() && unprogrammed != "0" && unprogrammed != "1")
        diagnostics::sayf("simboard: JBX_SIM_UNPROGRAMMED: '%s' is not 1 or 0; the boards start programmed",
                          unprogrammed.c_str());
    // A value of 1 gives a single unprogrammed device and leaves JBX_SIM_BOARDS unread.
    if (unprogrammed == "1") {
        std::function<std::shared_ptr<SimDevice>()> factory;
        {
            std::lock_guard lock(factoryMutex());
            // Copied out so that the factory runs without holding its mutex.
            factory = unprogrammedFactory();
        }
        auto device = factory ? factory() : nullptr;
        if (device) plug(std::move(device));
        else diagnostics::say("simboard: JBX_SIM_UNPROGRAMMED=1 but no unprogrammed board is available");
        return;
    }
    int count = 1;
    if (const char* text = std::getenv("JBX_SIM_BOARDS"); text && *text) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        constexpr long kMostBoards = 32;
        // "3" gives boards 0 to 2 and "0" gives an empty bus, while "2x" and "40" fall back to one
        // board. An overflowing number saturates in strtol and fails the same range check.
        if (*end == '\0' && n >= 0 && n <= kMostBoards) count = int(n);
        else diagnostics::sayf("simboard: JBX_SIM_BOARDS: '%s' is not 0 to %ld; using 1", text, kMostBoards);
    }
    for (int i = 0; i < count; ++i) plug(std::make_shared<SimBoard>(BoardConfig::fromSettings(i)));
}

std::shared_ptr<usbfn::UsbTransport> transport() {
    static const auto instance = std::make_shared<SimTransport>();
    return instance;
}

// Replaces the earlier factory. An empty function removes it, and JBX_SIM_UNPROGRAMMED=1 then only
// produces a message.
void setUnprogrammedFactory(std::function<std::shared_ptr<SimDevice>()> factory) {
    std::lock_guard lock(factoryMutex());
    unprogrammedFactory() = std::move(factory);
}

}  // namespace simboard
