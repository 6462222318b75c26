// Events and waits, interlocked counts, tagged pool and bug checks.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "internal.h"
#include "wdm/testing.h"
#include "wdm/wdm.h"

namespace wdm {

namespace {

// One lock and one condition for every dispatcher object, as the kernel's dispatcher lock: a waiter
// that wakes never touches an event that its setter might already have freed.
struct Dispatcher {
    // Guards the SignalState of every event once it is in use.
    std::mutex mutex;
    // Shared by all events, so a setter must wake all waiters; waking just one could pick a thread
    // that waits for a different event.
    std::condition_variable changed;
    // Guards the observer alone, so that replacing it does not involve the event lock.
    std::mutex observerMutex;
    std::function<void(const KEVENT*, bool)> observer;
};

Dispatcher& dispatcher() {
    static Dispatcher* d = new Dispatcher;  // lives as long as any thread that might wait
    return *d;
}

struct Pool {
    std::mutex mutex;
    struct Block { SIZE_T bytes; ULONG tag; };
    // Blocks handed out and not yet freed, whereas log records every attempt, refused ones
    // included.
    std::unordered_map<void*, Block> blocks;
    std::vector<testing::PoolAllocation> log;
    // Allocations still to be granted before failures starts to count.
    int skip = 0;
    int failures = 0;  // < 0: all
};

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

// Gives the hex value followed by the name, such as "0x00000000 STATUS_SUCCESS", or the hex value
// alone for a status not listed.
std::string statusText(NTSTATUS status) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    const char* name = nullptr;
    switch (status) {
    case STATUS_SUCCESS: name = "STATUS_SUCCESS"; break;
    case STATUS_TIMEOUT: name = "STATUS_TIMEOUT"; break;
    case STATUS_PENDING: name = "STATUS_PENDING"; break;
    case STATUS_UNSUCCESSFUL: name = "STATUS_UNSUCCESSFUL"; break;
    case STATUS_NOT_IMPLEMENTED: name = "STATUS_NOT_IMPLEMENTED"; break;
    case STATUS_INVALID_PARAMETER: name = "STATUS_INVALID_PARAMETER"; break;
    case STATUS_NO_SUCH_DEVICE: name = "STATUS_NO_SUCH_DEVICE"; break;
    case STATUS_INVALID_DEVICE_REQUEST: name = "STATUS_INVALID_DEVICE_REQUEST"; break;
    case STATUS_ACCESS_DENIED: name = "STATUS_ACCESS_DENIED"; break;
    case STATUS_BUFFER_OVERFLOW: name = "STATUS_BUFFER_OVERFLOW"; break;
    case STATUS_MORE_PROCESSING_REQUIRED: name = "STATUS_MORE_PROCESSING_REQUIRED"; break;
    case STATUS_DELETE_PENDING: name = "STATUS_DELETE_PENDING"; break;
    case STATUS_INSUFFICIENT_RESOURCES: name = "STATUS_INSUFFICIENT_RESOURCES"; break;
    case STATUS_DEVICE_NOT_CONNECTED: name = "STATUS_DEVICE_NOT_CONNECTED"; break;
    case STATUS_IO_TIMEOUT: name = "STATUS_IO_TIMEOUT"; break;
    case STATUS_NOT_SUPPORTED: name = "STATUS_NOT_SUPPORTED"; break;
    case STATUS_CANCELLED: name = "STATUS_CANCELLED"; break;
    case STATUS_IO_DEVICE_ERROR: name = "STATUS_IO_DEVICE_ERROR"; break;
    case STATUS_DEVICE_BUSY: name = "STATUS_DEVICE_BUSY"; break;
    default: break;
    }
    return name ? std::string(hex) + " " + name : std::string(hex);
}

// ---- events ----

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state) {
    // No lock is taken, so the event must not yet be shared with another thread.
    event->Type = type;
    event->SignalState = state ? 1 : 0;
}

// Setting an event that is already set changes nothing; the result tells the caller whether it
// was.
LONG KeSetEvent(KEVENT* event, KPRIORITY, BOOLEAN) {
    Dispatcher& d = dispatcher();
    LONG previous;
    {
        std::lock_guard lock(d.mutex);
        previous = event->SignalState;
        event->SignalState = 1;
    }
    // By now a waiter may have seen the state and freed the event, so only the shared condition is
    // used here.
    d.changed.notify_all();
    return previous;
}

void KeClearEvent(KEVENT* event) {
    std::lock_guard lock(dispatcher().mutex);
    event->SignalState = 0;
}

LONG KeReadStateEvent(KEVENT* event) {
    std::lock_guard lock(dispatcher().mutex);
    return event->SignalState;
}

// The object must be a KEVENT. Wait reason, processor mode and alertable flag are ignored, so only
// the event or the timeout ends a wait.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, const int64_t* timeout) {
    auto* event = static_cast<KEVENT*>(object);
    Dispatcher& d = dispatcher();
    std::function<void(const KEVENT*, bool)> observer;
    {
        // The observer is copied and then called with no lock held, so it can set events or
        // replace itself without deadlock.
        std::lock_guard lock(d.observerMutex);
        observer = d.observer;
    }
    // The flag is true if the wait would block at this moment. The state is tested again below, so
    // an observer that sets the event lets the wait pass.
    if (observer) observer(event, KeReadStateEvent(event) == 0);

    std::unique_lock lock(d.mutex);
    auto signalled = [event] { return event->SignalState != 0; };
    // Null waits without limit. A timeout of -10000 becomes 1000000 ns, or one millisecond, while
    // zero or a positive value only tests the event.
    if (!timeout) {
        d.changed.wait(lock, signalled);
    } else {
        // Negative: relative, in 100 ns units. Absolute times are not used by anyone here.
        auto wait = std::chrono::nanoseconds(*timeout < 0 ? -*timeout * 100 : 0);
        // The result is the predicate's last value, so an event found set at the deadline still
        // counts as success.
        if (!d.changed.wait_for(lock, wait, signalled)) return STATUS_TIMEOUT;
    }
    // Cleared under the same lock that saw it set, so one set releases one waiter. A notification
    // event stays set for everyone until it is cleared.
    if (event->Type == SynchronizationEvent) event->SignalState = 0;
    return STATUS_SUCCESS;
}

// An empty function turns observation off. A wait that has already copied the old observer may
// still call it after this returns.
void testing::setWaitObserver(std::function<void(const KEVENT*, bool)> observer) {
    Dispatcher& d = dispatcher();
    std::lock_guard lock(d.observerMutex);
    d.observer = std::move(observer);
}

// ---- interlocked ----

LONG InterlockedIncrement(LONG* target) { return std::atomic_ref<LONG>(*target).fetch_add(1) + 1; }
// fetch_sub yields the old value, so one is subtracted to return the new count: dropping from 1
// returns 0.
LONG InterlockedDecrement(LONG* target) { return std::atomic_ref<LONG>(*target).fetch_sub(1) - 1; }
// Unlike the two above, this returns the value from before the change.
LONG InterlockedExchange(LONG* target, LONG value) { return std::atomic_ref<LONG>(*target).exchange(value); }

// ---- pool ----

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    bool grant = true;
    // With skip 2 and failures 1, two calls succeed, the third is refused and the fourth succeeds.
    // A negative failures is never counted down, so it refuses until it is changed.
    if (p.skip > 0) {
        --p.skip;
    } else if (p.failures != 0) {
        grant = false;
        if (p.failures > 0) --p.failures;
    }
    p.log.push_back({type, bytes, tag, grant});
    if (!grant) return nullptr;
    // A request for zero bytes still gets a block with an address of its own, which must be freed
    // like the rest.
    void* block = ::operator new(bytes ? bytes : 1, std::align_val_t(16));
    // The nonzero fill exposes callers that expect zeroed memory.
    std::memset(block, 0xCD, bytes);
    p.blocks.emplace(block, Pool::Block{bytes, tag});
    return block;
}

// The tag must be the one used to allocate. Null, a foreign pointer and a block already freed are
// not in the map, so each stops with a bug check.
void ExFreePoolWithTag(PVOID block, ULONG tag) {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        auto it = p.blocks.find(block);
        if (it == p.blocks.end()) KeBugCheckEx(BAD_POOL_CALLER, "freeing a block that is not in the pool",
                                               reinterpret_cast<ULONG_PTR>(block));
        if (it->second.tag != tag) KeBugCheckEx(BAD_POOL_CALLER, "freeing a pool block with another tag",
                                                it->second.tag, tag);
        // Removed before the memory is released. Otherwise another thread could be given the same
        // address while the old entry still stood, and emplace would keep the old size and tag.
        p.blocks.erase(it);
    }
    ::operator delete(block, std::align_val_t(16));
}

// Overwrites both counters, so a call with 0, 0 ends any planned failures.
void testing::failPoolAllocations(int skip, int count) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    p.skip = skip;
    p.failures = count;
}

// Returns a copy, so the caller can read it while allocation goes on.
std::vector<testing::PoolAllocation> testing::poolAllocations() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.log;
}

size_t testing::poolBlocksInUse() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.blocks.size();
}

// Blocks still allocated stay in the map, so they can be freed later and poolBlocksInUse() goes on
// counting them.
void testing::reset() {
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        p.log.clear();
        p.skip = 0;
        p.failures = 0;
    }
    setWaitObserver(nullptr);
    detail::resetIoFaults();
}

// ---- bug checks ----

void KeBugCheckEx(ULONG code, const char* what, ULONG_PTR p1, ULONG_PTR p2) {
    // Callers rely on this function not returning: ExFreePoolWithTag, for one, would go on to use
    // an end iterator.
    std::fprintf(stderr, "*** STOP 0x%08X (0x%zX, 0x%zX): %s\n", static_cast<unsigned>(code),
                 static_cast<size_t>(p1), static_cast<size_t>(p2), what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace wdm
