// The kernel stand-in: request stacks and completion, events across threads, device stacks, pool.
#include <gtest/gtest.h>

#include <thread>

#include "wdm/testing.h"
#include "wdm/wdm.h"

using namespace wdm;
namespace kt = wdm::testing;

namespace {

// A two-driver stack: an upper device whose dispatch forwards with a completion routine, and a lower
// device whose dispatch completes with whatever status the test sets.
struct Stack {
    DRIVER_OBJECT upperDriver, lowerDriver;
    DEVICE_OBJECT* upper = nullptr;
    DEVICE_OBJECT* lower = nullptr;

    // Dispatch routines are plain function pointers without a context argument, so the settings
    // are static. They are shared by every Stack, and the constructor resets them, so a test must
    // set them after building its Stack.
    static inline NTSTATUS lowerStatus = STATUS_SUCCESS;
    static inline bool lowerCancels = false;
    static inline bool lowerPends = false;
    static inline std::thread completer;

    static NTSTATUS lowerDispatch(DEVICE_OBJECT*, IRP* irp) {
        irp->IoStatus.Status = lowerStatus;
        irp->IoStatus.Information = 42;
        // Sets the flag that a completion routine's cancel condition looks at, separately from the
        // status.
        if (lowerCancels) irp->Cancel = TRUE;
        if (lowerPends) {
            // The request must be marked before the thread starts: from then on it may be
            // completed and released at any moment. For the same reason this path returns the
            // constant STATUS_PENDING and reads nothing back from the IRP.
            IoMarkIrpPending(irp);
            // Assigning to a std::thread that is still joinable terminates the process, so only
            // one request may pend before the thread is joined.
            completer = std::thread([irp] { IoCompleteRequest(irp, IO_NO_INCREMENT); });
            return STATUS_PENDING;
        }
        // The status is copied out first because the IRP may no longer exist once
        // IoCompleteRequest returns.
        NTSTATUS status = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }

    Stack() {
        std::fill(std::begin(lowerDriver.MajorFunction), std::end(lowerDriver.MajorFunction), lowerDispatch);
        // Tests play the upper driver themselves, through ownedByUpper, and send straight to the
        // lower device, so the upper driver needs no dispatch routine of its own.
        std::fill(std::begin(upperDriver.MajorFunction), std::end(upperDriver.MajorFunction), InvalidDeviceRequest);
        EXPECT_EQ(IoCreateDevice(&lowerDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower), STATUS_SUCCESS);
        EXPECT_EQ(IoCreateDevice(&upperDriver, 16, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &upper), STATUS_SUCCESS);
        // Attaching raises the upper device's stack size to 2, which is where the two stack
        // locations checked in ownedByUpper come from.
        EXPECT_EQ(IoAttachDeviceToDeviceStack(upper, lower), lower);
        lowerStatus = STATUS_SUCCESS;
        lowerCancels = lowerPends = false;
    }
    ~Stack() {
        // A completing thread still running must finish before the devices go away. Tests that
        // have already joined it leave nothing to do here.
        if (completer.joinable()) completer.join();
        // Detaching takes the device below, not the attached one, and has to come before the
        // deletes, since deleting an attached device stops the system.
        IoDetachDevice(lower);
        IoDeleteDevice(upper);
        IoDeleteDevice(lower);
    }
};

// Passed as the completion routine's context: it records the calls and carries the status that the
// routine should return.
struct Seen {
    int calls = 0;
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS answer = STATUS_SUCCESS;
};

NTSTATUS recordCompletion(DEVICE_OBJECT* device, IRP*, PVOID context) {
    auto* seen = static_cast<Seen*>(context);
    ++seen->calls;
    seen->device = device;
    // STATUS_SUCCESS lets completion carry on up the stack; STATUS_MORE_PROCESSING_REQUIRED stops
    // it and leaves the request with the upper driver.
    return seen->answer;
}

// A request built for the upper device, in the upper driver's hands (its stack location current).
IRP* ownedByUpper(Stack& stack, KEVENT* done, IO_STATUS_BLOCK* ioStatus) {
    IRP* irp = IoBuildDeviceIoControlRequest(0x222000, stack.upper, nullptr, 0, nullptr, 0, FALSE, done, ioStatus);
    EXPECT_EQ(irp->StackCount, 2);
    // This does by hand what IoCallDriver would do to deliver the request. The index and the
    // pointer describe the same position and must move together.
    irp->CurrentLocation--;
    irp->Tail.Overlay.CurrentStackLocation--;
    // Completion passes this device to the routine set by the location's owner, so leaving it
    // unset would break the check on `seen.device`.
    IoGetCurrentIrpStackLocation(irp)->DeviceObject = stack.upper;
    return irp;
}

class WdmTest : public ::testing::Test {
protected:
    void SetUp() override { kt::reset(); }
    void TearDown() override {
        // The test's locals, including any Stack, are already destroyed here, so a count above
        // zero is a leak. The counts must be read before the reset that follows.
        EXPECT_EQ(kt::irpsAlive(), 0u);
        EXPECT_EQ(kt::devicesAlive(), 0u);
        EXPECT_EQ(kt::poolBlocksInUse(), 0u);
        kt::reset();
    }
};

// ---- completion routines ----

struct CompletionCase {
    // `name` becomes the test's suffix. `status` and `cancel` drive the lower device, the three
    // `on` flags are the conditions given to IoSetCompletionRoutine, and `invoked` is the expected
    // outcome.
    const char* name;
    NTSTATUS status;
    bool cancel;
    bool onSuccess, onError, onCancel;
    bool invoked;
};

void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }

class CompletionRoutineTest : public WdmTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionRoutineTest, RunsOnlyForItsCondition) {
    const CompletionCase& c = GetParam();
    Stack stack;
    Stack::lowerStatus = c.status;
    Stack::lowerCancels = c.cancel;

    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus;
    IRP* irp = ownedByUpper(stack, &done, &ioStatus);
    Seen seen;
    // The copy must come before the routine is set: both write the next location, and copying
    // clears its completion routine.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, recordCompletion, &seen, c.onSuccess, c.onError, c.onCancel);
    NTSTATUS status = IoCallDriver(stack.lower, irp);

    // The caller gets the status that the lower dispatch returned, whether or not the routine ran.
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(seen.calls, c.invoked ? 1 : 0);
    if (c.invoked) {
        EXPECT_EQ(seen.device, stack.upper) << "the routine runs for the driver that set it";
    }
    // With the routine skipped or returning success, completion runs to the end, so the status
    // block is filled and the event set in every case.
    EXPECT_EQ(ioStatus.Status, c.status);
    EXPECT_EQ(ioStatus.Information, 42u);
    EXPECT_EQ(KeReadStateEvent(&done), 1);
}

// A routine runs if any one condition matches. In ErrorNotWanted the cancel condition is on, but
// the request was not cancelled, so nothing matches. In CancelNotWanted the request is cancelled
// with only the success condition on, and STATUS_CANCELLED is not a success, so the routine stays
// silent.
INSTANTIATE_TEST_SUITE_P(
    Conditions, CompletionRoutineTest,
    ::testing::Values(CompletionCase{"SuccessWanted", STATUS_SUCCESS, false, true, false, false, true},
                      CompletionCase{"SuccessNotWanted", STATUS_SUCCESS, false, false, true, true, false},
                      CompletionCase{"ErrorWanted", STATUS_UNSUCCESSFUL, false, false, true, false, true},
                      CompletionCase{"ErrorNotWanted", STATUS_UNSUCCESSFUL, false, true, false, true, false},
                      CompletionCase{"CancelWanted", STATUS_CANCELLED, true, false, false, true, true},
                      CompletionCase{"CancelNotWanted", STATUS_CANCELLED, true, true, false, false, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(WdmTest, MoreProcessingRequiredHandsTheRequestBackUntilCompletedAgain) {
    Stack stack;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus;
    IRP* irp = ownedByUpper(stack, &done, &ioStatus);
    Seen seen;
    seen.answer = STATUS_MORE_PROCESSING_REQUIRED;
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, recordCompletion, &seen, TRUE, TRUE, TRUE);
    // The lower dispatch returns its own saved status, so the call reports success although
    // completion was halted on the way up.
    EXPECT_EQ(IoCallDriver(stack.lower, irp), STATUS_SUCCESS);

    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(KeReadStateEvent(&done), 0) << "the request has not left the stack";
    EXPECT_EQ(IoGetCurrentIrpStackLocation(irp)->DeviceObject, stack.upper) << "it is back at the upper driver";
    // The upper driver owns the request again and may change its result. The second completion
    // resumes from the upper location, so the waiter sees STATUS_DEVICE_BUSY rather than the lower
    // driver's success.
    irp->IoStatus.Status = STATUS_DEVICE_BUSY;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(ioStatus.Status, STATUS_DEVICE_BUSY);
}

TEST_F(WdmTest, ARequestCompletedFromAnotherThreadWakesItsWaiter) {
    Stack stack;
    // Set after the Stack is built, because its constructor puts these back to their defaults.
    Stack::lowerPends = true;
    Stack::lowerStatus = STATUS_IO_TIMEOUT;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus;
    IRP* irp = IoBuildDeviceIoControlRequest(0x222000, stack.lower, nullptr, 0, nullptr, 0, TRUE, &done, &ioStatus);
    // From here the request belongs to the completing thread, so the test looks only at the event
    // and the status block.
    ASSERT_EQ(IoCallDriver(stack.lower, irp), STATUS_PENDING);
    // A null timeout waits without limit; the status block may be read once the wait returns,
    // because it is filled before the event is set.
    EXPECT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(ioStatus.Status, STATUS_IO_TIMEOUT);
    Stack::completer.join();
}

TEST_F(WdmTest, SkippingGivesTheLowerDriverTheSameLocationCopyingAFreshOne) {
    Stack stack;
    IRP* irp = IoAllocateIrp(2, FALSE);
    // Moves onto the first location as if the request had been delivered, so that there is a
    // current location to copy from.
    irp->CurrentLocation--;
    irp->Tail.Overlay.CurrentStackLocation--;
    IO_STACK_LOCATION* mine = IoGetCurrentIrpStackLocation(irp);
    mine->MajorFunction = IRP_MJ_READ;
    mine->Parameters.Read.Length = 512;
    mine->Parameters.Read.ByteOffset = 4096;
    // This field and the completion routine belong to the current driver alone. They are set here
    // so that the checks below can show the copy dropping them while the major function and
    // parameters carry over.
    mine->Control = SL_PENDING_RETURNED;
    mine->CompletionRoutine = recordCompletion;

    IoCopyCurrentIrpStackLocationToNext(irp);
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    EXPECT_EQ(next->MajorFunction, IRP_MJ_READ);
    EXPECT_EQ(next->Parameters.Read.Length, 512u);
    EXPECT_EQ(next->Parameters.Read.ByteOffset, 4096);
    EXPECT_EQ(next->Control, 0);
    EXPECT_EQ(next->CompletionRoutine, nullptr);

    // Skipping moves the current position back up by one, so the next driver is handed `mine`
    // itself, with its routine and control flags intact.
    IoSkipCurrentIrpStackLocation(irp);
    EXPECT_EQ(IoGetNextIrpStackLocation(irp), mine);
    // The request was never sent, so no completion will release it.
    IoFreeIrp(irp);
}

TEST_F(WdmTest, EventsWakeWaitersOnOtherThreads) {
    KEVENT notification, synchronization;
    KeInitializeEvent(&notification, NotificationEvent, FALSE);
    KeInitializeEvent(&synchronization, SynchronizationEvent, FALSE);
    // The setter may run before or after the waits begin. Either order works, because a set event
    // stays signalled until a waiter consumes it or it is cleared.
    std::thread setter([&] {
        KeSetEvent(&notification, IO_NO_INCREMENT, FALSE);
        KeSetEvent(&synchronization, IO_NO_INCREMENT, FALSE);
    });
    EXPECT_EQ(KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    setter.join();
    EXPECT_EQ(KeReadStateEvent(&notification), 1) << "a notification event stays signalled";
    EXPECT_EQ(KeReadStateEvent(&synchronization), 0) << "a synchronization event lets one waiter through";
    // A pointer to zero polls without blocking, whereas a null pointer waits forever. The timeout
    // confirms that the earlier wait used up the signal.
    const int64_t now = 0;
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, Executive, KernelMode, FALSE, &now), STATUS_TIMEOUT);
}

TEST_F(WdmTest, WaitObserverSeesWhetherAWaitBlocks) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, TRUE);
    std::vector<bool> blocked;
    kt::setWaitObserver([&](const KEVENT* e, bool blocks) {
        if (e == &event) blocked.push_back(blocks);
    });
    // The event starts signalled, so the observer is told that this wait does not block.
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    KeClearEvent(&event);
    // This observer replaces the first; were both active, the list would hold three entries
    // instead of two.
    kt::setWaitObserver([&](const KEVENT* e, bool blocks) {
        blocked.push_back(blocks);
        // No other thread could set the event, and the wait has no timeout, so without this the
        // test would hang.
        KeSetEvent(const_cast<KEVENT*>(e), IO_NO_INCREMENT, FALSE);  // lets the wait end
    });
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(blocked, (std::vector<bool>{false, true}));
}

TEST_F(WdmTest, InterlockedCountsHoldUnderContention) {
    LONG count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each pass adds a net 1 (two up, one down), so 4 threads of 10000 passes give 40000.
            // An update lost between threads would shift the total.
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&count);
                InterlockedIncrement(&count);
                InterlockedDecrement(&count);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(count, 40000);
    // The exchange returns the value that it replaced, so the old total and the new 7 are checked
    // separately.
    EXPECT_EQ(InterlockedExchange(&count, 7), 40000);
    EXPECT_EQ(count, 7);
}

// ---- device objects ----

TEST_F(WdmTest, DevicesStackUpAndComeApart) {
    DRIVER_OBJECT driver;
    DEVICE_OBJECT *bottom, *middle, *top;
    ASSERT_EQ(IoCreateDevice(&driver, 32, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &bottom), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(&driver, 32, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &middle), STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(&driver, 32, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &top), STATUS_SUCCESS);
    EXPECT_TRUE(top->Flags & DO_DEVICE_INITIALIZING);
    // The device extension comes zeroed, unlike fresh pool, which the pool test below expects to
    // hold a fill pattern.
    auto* extension = static_cast<uint8_t*>(top->DeviceExtension);
    EXPECT_TRUE(std::all_of(extension, extension + 32, [](uint8_t b) { return b == 0; }));

    EXPECT_EQ(IoAttachDeviceToDeviceStack(middle, bottom), bottom);
    EXPECT_EQ(IoAttachDeviceToDeviceStack(top, bottom), middle) << "attaching lands on the top of the stack";
    // Each attachment adds one to the size of the device it lands on: bottom 1, middle 2, top 3.
    EXPECT_EQ(top->StackSize, 3);
    EXPECT_EQ(IoGetAttachedDevice(bottom), top);

    bottom->RefuseAttachments = TRUE;
    DEVICE_OBJECT* late;
    ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &late), STATUS_SUCCESS);
    // The refused device never joined the stack, so it can be deleted without being detached.
    EXPECT_EQ(IoAttachDeviceToDeviceStack(late, bottom), nullptr);
    IoDeleteDevice(late);

    // The stack comes apart from the top: detaching from `middle` frees `top`, and detaching from
    // `bottom` then frees `middle`. Each device is deleted only after it has been detached.
    IoDetachDevice(middle);
    IoDeleteDevice(top);
    IoDetachDevice(bottom);
    IoDeleteDevice(middle);
    IoDeleteDevice(bottom);
    EXPECT_EQ(driver.DeviceObject, nullptr);
}

TEST_F(WdmTest, DeviceCreationFailsWhenTold) {
    DRIVER_OBJECT driver;
    // A non-null starting value shows that the failing call itself clears the output pointer. It
    // is never dereferenced.
    DEVICE_OBJECT* device = reinterpret_cast<DEVICE_OBJECT*>(1);
    kt::failDeviceCreation(1);
    EXPECT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(driver.DeviceObject, nullptr);
}

using WdmDeathTest = WdmTest;

TEST_F(WdmDeathTest, MisuseStopsTheSystem) {
    // In this style the child process re-executes the test binary instead of continuing from a
    // bare fork, which matters in a program that also starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body runs in the child process, so what it allocates does not show up in the counts that
    // TearDown checks in the parent.
    auto completeTwice = [] {
        IRP* irp = IoAllocateIrp(1, FALSE);
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    };
    EXPECT_DEATH(completeTwice(), "STOP 0x00000044.*completed twice");
    auto deleteAttached = [] {
        DRIVER_OBJECT driver;
        DEVICE_OBJECT *a, *b;
        IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &a);
        IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &b);
        IoAttachDeviceToDeviceStack(b, a);
        // `b` sits on top of `a` and was not detached, which is the order that the Stack
        // destructor takes care to avoid.
        IoDeleteDevice(b);
    };
    EXPECT_DEATH(deleteAttached(), "still attached");
}

// ---- pool ----

TEST_F(WdmTest, PoolBlocksKeepTheirTagAndFailWhenTold) {
    {
        PoolBlock block(NonPagedPool, 80, 0x206D6457);
        // This has to be an assertion that ends the test, since the next line reads through the
        // block.
        ASSERT_TRUE(block);
        EXPECT_EQ(block.as<uint8_t>()[0], 0xCD) << "fresh pool is not zeroed";
        EXPECT_EQ(kt::poolBlocksInUse(), 1u);
    }
    EXPECT_EQ(kt::poolBlocksInUse(), 0u);

    // The first number is how many allocations still succeed, the second how many then fail: one
    // granted, two refused, and the fourth granted again.
    kt::failPoolAllocations(1, 2);
    // Declarators initialise from left to right, so this is also the order of the allocations and
    // of their log entries.
    PoolBlock granted(PagedPool, 8, 1), refused1(PagedPool, 8, 2), refused2(PagedPool, 8, 3), again(PagedPool, 8, 4);
    EXPECT_TRUE(granted);
    EXPECT_FALSE(refused1);
    EXPECT_FALSE(refused2);
    EXPECT_TRUE(again);
    auto log = kt::poolAllocations();
    // The log holds the earlier block plus these four. Refused requests are logged too, and an
    // entry stays after its block has been freed.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].tag, 0x206D6457u);
    EXPECT_EQ(log[0].bytes, 80u);
    EXPECT_EQ(log[0].type, NonPagedPool);
    EXPECT_EQ((std::vector<bool>{log[1].granted, log[2].granted, log[3].granted, log[4].granted}),
              (std::vector<bool>{true, false, false, true}));
}

TEST_F(WdmTest, RequestsCannotBeBuiltWhenTold) {
    Stack stack;
    // Armed after the Stack is built and good for one request, so the same call succeeds the
    // second time.
    kt::failIrpAllocations(1);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus;
    EXPECT_EQ(IoBuildDeviceIoControlRequest(0x220003, stack.lower, nullptr, 0, nullptr, 0, TRUE, &done, &ioStatus),
              nullptr);
    IRP* irp = IoBuildDeviceIoControlRequest(0x220003, stack.lower, nullptr, 0, nullptr, 0, TRUE, &done, &ioStatus);
    ASSERT_NE(irp, nullptr);
    // The TRUE argument asks for an internal device control. The result sits in the next location,
    // because no driver has received the request yet.
    EXPECT_EQ(IoGetNextIrpStackLocation(irp)->MajorFunction, IRP_MJ_INTERNAL_DEVICE_CONTROL);
    EXPECT_EQ(IoGetNextIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode, 0x220003u);
    IoFreeIrp(irp);
}

}  // namespace
