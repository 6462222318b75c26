// What tests need of the kernel stand-in: fault injection for the pool, device creation and request
// building, counts of what is still alive, and an observer of waits.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "wdm/wdm.h"

namespace wdm::testing {

// Pool allocations: the next `skip` succeed, then `count` fail (count < 0: all further ones fail).
void failPoolAllocations(int skip, int count = 1);

struct PoolAllocation {
    POOL_TYPE type;
    SIZE_T bytes;
    ULONG tag;
    bool granted;
};
std::vector<PoolAllocation> poolAllocations();  // every request since the last reset, in order
size_t poolBlocksInUse();

// The next `count` device creations fail with STATUS_INSUFFICIENT_RESOURCES.
void failDeviceCreation(int count = 1);
// The next `count` request allocations (IoAllocateIrp, IoBuildDeviceIoControlRequest) return nullptr.
void failIrpAllocations(int count = 1);

size_t devicesAlive();
size_t irpsAlive();

// Called on the waiting thread just before a wait; `blocks` is false when the object was already
// signalled. The observer may signal events itself. nullptr removes it.
void setWaitObserver(std::function<void(const KEVENT* event, bool blocks)> observer);

// Clears the injected faults, the allocation log and the observer.
void reset();

}  // namespace wdm::testing
