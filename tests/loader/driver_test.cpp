// The driver's frame: AddDevice, capabilities, start failures, power, removal and its count, pass-through.
#include <future>
#include <thread>

#include "loader_fixture.h"

namespace loadertest {
namespace {

using namespace wdm;

// Drives the loader driver through the fixture's system object and judges it from both sides: the
// status that comes back to the caller, and what the bus driver or the board recorded below. add()
// runs AddDevice alone, so the stack can be looked at before any download, while deviceArrived()
// starts the device as well. The count of outstanding requests links many of the cases: it rests
// at 1, rises while a counted request is inside and reaches 0 in a removal. To catch a request
// midway, a test holds it in the bus driver, issues it from a second thread, waits until it is
// held, then releases or cancels it and joins.
TEST_F(LoaderFixture, AddDevicePutsOneDeviceOnTopOfThePhysicalDevice) {
    add();
    ASSERT_NE(fdo(), nullptr);
    EXPECT_EQ(fdo()->DriverObject, system->driver());
    EXPECT_EQ(fdo()->DeviceType, FILE_DEVICE_UNKNOWN);
    EXPECT_EQ(fdo()->Characteristics, 0u);
    EXPECT_EQ(fdo()->Exclusive, FALSE);
    EXPECT_TRUE(fdo()->Flags & DO_DIRECT_IO);
    // AddDevice has to clear this flag itself once the device is set up; a device object that
    // keeps it cannot be opened.
    EXPECT_FALSE(fdo()->Flags & DO_DEVICE_INITIALIZING);
    EXPECT_EQ(fdo()->ExtensionSize, 32u);
    EXPECT_EQ(extension()->PhysicalDevice, pdo());
    EXPECT_EQ(extension()->LowerDevice, pdo());
    // The idle device counts as one, so a request that comes and goes moves the count 1, 2, 1 and
    // never reaches the 0 that a removal waits for.
    EXPECT_EQ(extension()->OutstandingRequests, 1);
    EXPECT_EQ(extension()->Removing, 0);
    EXPECT_EQ(KeReadStateEvent(&extension()->RemoveEvent), 0);
    EXPECT_TRUE(controlRequests().empty()) << "nothing reaches the board before the start";
}

TEST_F(LoaderFixture, AStackThatTakesNoDeviceLeavesNoDeviceObject) {
    // The driver's device object exists by the time attaching fails, so AddDevice has to delete it
    // before returning; a leak would show as a second living device.
    bus->refuseAttachments(true);
    EXPECT_EQ(system->addDevice(pdo()), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(system->driver()->DeviceObject, nullptr);
    EXPECT_EQ(pdo()->AttachedDevice, nullptr);
    EXPECT_EQ(wdm::testing::devicesAlive(), 1u) << "only the physical device";
}

TEST_F(LoaderFixture, AFailedDeviceCreationReturnsItsStatus) {
    // The physical device was made in the fixture's setup, so the injected failure falls on the
    // loader's own device object.
    wdm::testing::failDeviceCreation(1);
    EXPECT_EQ(system->addDevice(pdo()), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(system->driver()->DeviceObject, nullptr);
}

TEST_F(LoaderFixture, AStartTheBusDriverFailsSendsNothingToTheBoard) {
    bus->failStart(STATUS_IO_DEVICE_ERROR);
    // The arrival covers both AddDevice and the start, and the failed start's status is its
    // result. The stack is gone again on return, so the checks below read the bus and the physical
    // device instead of the extension.
    EXPECT_EQ(system->deviceArrived(pdo()), STATUS_IO_DEVICE_ERROR);
    EXPECT_TRUE(controlRequests().empty());
    EXPECT_TRUE(bus->vendorRequests().empty());
    EXPECT_TRUE(bus->removed()) << "the system removes a device that failed to start";
    EXPECT_EQ(pdo()->AttachedDevice, nullptr);
}

TEST_F(LoaderFixture, TheStartWaitsForABusDriverThatCompletesLater) {
    add();
    // The start request is a PnP request, so this holds it at the bus driver before it is
    // completed.
    bus->hold([](const IO_STACK_LOCATION& s) { return s.MajorFunction == IRP_MJ_PNP; });
    IoResult started;
    // The start does not return until the held request is completed, so it needs a thread of its
    // own or the test could never release it.
    std::thread starter([&] { started = system->start(pdo()); });
    bus->waitUntilHeld(1);
    EXPECT_TRUE(controlRequests().empty()) << "no download before the bus driver has started the device";
    // One for the idle device and one for the start still inside.
    EXPECT_EQ(extension()->OutstandingRequests, 2);
    bus->releaseHeld();
    // The other thread writes the result, so it may be read only after the join.
    starter.join();
    EXPECT_EQ(started.status, STATUS_SUCCESS);
    EXPECT_EQ(started.information, 0u);
    // The whole download falls between the bus driver's completion and the return of the start: 0
    // requests before the release, 555 after it.
    EXPECT_EQ(controlRequests().size(), 555u);
    EXPECT_EQ(extension()->OutstandingRequests, 1);
}

// ---- capabilities ----

struct CapabilitiesCase {
    const char* name;
    USHORT version;
    // Without a value the bus driver answers the query itself; with one it fails the query with
    // that status.
    std::optional<NTSTATUS> busFailure;
    NTSTATUS status;
    ULONG surpriseRemovalOK;
    ULONG lockSupported;  // set by the caller beforehand, overwritten by a bus driver that answers
    bool forwarded;       // with the driver's completion routine, rather than passed down
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const CapabilitiesCase& c, std::ostream* os) { *os << c.name; }

class CapabilitiesTest : public LoaderFixture, public ::testing::WithParamInterface<CapabilitiesCase> {};

TEST_P(CapabilitiesTest, SurpriseRemovalIsAddedOnlyToAnsweredRecords) {
    const CapabilitiesCase& c = GetParam();
    add();
    if (c.busFailure) bus->failCapabilities(*c.busFailure);
    DEVICE_CAPABILITIES caps;
    caps.Version = c.version;
    // Set to 1 to show whether the bus driver filled in the record: an answer turns it to 0, a
    // failure leaves the 1.
    caps.LockSupported = 1;
    IoResult result = system->queryCapabilities(pdo(), &caps);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(caps.SurpriseRemovalOK, c.surpriseRemovalOK);
    EXPECT_EQ(caps.LockSupported, c.lockSupported);
    EXPECT_EQ(caps.Version, c.version);
    auto received = bus->received();
    ASSERT_EQ(received.size(), 1u);
    // Compared as a truth value because both outcomes are expected: a record of version 0 goes
    // down without the driver's routine.
    EXPECT_EQ(received[0].stack.CompletionRoutine == &loader::ForwardCompletion, c.forwarded);
    // The bus driver must get the caller's own record, since the answer is read from it
    // afterwards.
    EXPECT_EQ(received[0].stack.Parameters.DeviceCapabilities.Capabilities, &caps);
    EXPECT_EQ(extension()->OutstandingRequests, 1);
}

// Failed and VersionZero both end without the flag, for different reasons. In the first the status
// is a failure; in the second the bus driver succeeds and clears LockSupported, but the driver
// does not touch a version 0 record. Version 2 is treated like version 1.
INSTANTIATE_TEST_SUITE_P(
    Answers, CapabilitiesTest,
    ::testing::Values(CapabilitiesCase{"Answered", 1, std::nullopt, STATUS_SUCCESS, 1, 0, true},
                      CapabilitiesCase{"Failed", 1, STATUS_NOT_SUPPORTED, STATUS_NOT_SUPPORTED, 0, 1, true},
                      CapabilitiesCase{"LaterVersion", 2, std::nullopt, STATUS_SUCCESS, 1, 0, true},
                      CapabilitiesCase{"VersionZero", 0, std::nullopt, STATUS_SUCCESS, 0, 0, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(LoaderFixture, ACancelledCapabilitiesQueryComesBackWithoutTheFlag) {
    add();
    bus->hold([](const IO_STACK_LOCATION& s) { return s.MajorFunction == IRP_MJ_PNP; });
    DEVICE_CAPABILITIES caps;
    IoResult result;
    std::thread querier([&] { result = system->queryCapabilities(pdo(), &caps); });
    bus->waitUntilHeld(1);
    // Cancelling completes the held query, which lets the other thread return. The status is then
    // not a success, so the flag must stay 0 as in the failed case.
    bus->cancelHeld();
    querier.join();
    EXPECT_EQ(result.status, STATUS_CANCELLED);
    EXPECT_EQ(caps.SurpriseRemovalOK, 0u);
    EXPECT_EQ(extension()->OutstandingRequests, 1);
}

// ---- power ----

TEST_F(LoaderFixture, PowerRequestsPassDownAndLeaveTheDeviceInPlace) {
    // No start is needed: power requests pass through a device that has only been added.
    add();
    EXPECT_EQ(system->setPower(pdo(), PowerDeviceD3).status, STATUS_SUCCESS);
    EXPECT_EQ(bus->powerState(), PowerDeviceD3);
    EXPECT_EQ(system->setSystemPower(pdo(), PowerSystemSleeping3).status, STATUS_SUCCESS);
    EXPECT_EQ(system->queryPower(pdo(), PowerDeviceD0).status, STATUS_SUCCESS);
    EXPECT_EQ(system->send(pdo(), IRP_MJ_POWER, IRP_MN_WAIT_WAKE).status, STATUS_NOT_SUPPORTED)
        << "whatever the minor function, the bus driver answers";
    auto received = bus->received();
    // Four sends, four arrivals: none is swallowed or repeated by the driver.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].stack.MinorFunction, IRP_MN_SET_POWER);
    EXPECT_EQ(received[0].stack.Parameters.Power.State.DeviceState, PowerDeviceD3);
    EXPECT_EQ(received[0].stack.CompletionRoutine, nullptr) << "passed down unchanged";
    EXPECT_EQ(pdo()->AttachedDevice, fdo());
    EXPECT_EQ(extension()->OutstandingRequests, 1);
    EXPECT_EQ(extension()->Removing, 0);
}

// ---- removal ----

TEST_F(LoaderFixture, ARemovalWithNothingInProgressDoesNotWait) {
    ASSERT_EQ(system->deviceArrived(pdo()), STATUS_SUCCESS);
    // Each initial value is the opposite of what is expected below, so an observer that is never
    // called fails the checks instead of passing by default.
    struct {
        bool waited = false, blocked = true, reachedBus = true;
        LONG outstanding = -1;
        BOOLEAN removing = 0;
    } at;
    // The state is copied at the moment of the wait because the extension cannot be reached once
    // the removal has detached the device.
    wdm::testing::setWaitObserver([&](const KEVENT* event, bool blocks) {
        // The observer is told of waits on other events too.
        if (event != &extension()->RemoveEvent) return;
        at.waited = true;
        at.blocked = blocks;
        at.outstanding = extension()->OutstandingRequests;
        at.removing = extension()->Removing;
        at.reachedBus = bus->removed();
    });
    IoResult removed = system->remove(pdo());
    EXPECT_EQ(removed.status, STATUS_SUCCESS);
    EXPECT_TRUE(at.waited);
    EXPECT_FALSE(at.blocked) << "the two releases brought the count from 2 to 0";
    EXPECT_EQ(at.outstanding, 0);
    EXPECT_EQ(at.removing, 1);
    EXPECT_FALSE(at.reachedBus) << "the removal is passed down only after the wait";
    EXPECT_TRUE(bus->removed()) << "the removal reached the bus driver";
    EXPECT_EQ(pdo()->AttachedDevice, nullptr);
    EXPECT_EQ(system->driver()->DeviceObject, nullptr);
}

TEST_F(LoaderFixture, RequestsArrivingWhileTheRemovalWaitsAreTurnedAway) {
    ASSERT_EQ(system->deviceArrived(pdo()), STATUS_SUCCESS);
    bus->clearReceived();
    loader::LoaderDeviceExtension* ext = extension();

    // A capabilities query held at the bus driver keeps one request inside the driver.
    int holds = 0;
    // The counter is touched only for capabilities queries, since the conditions before it cut the
    // test short. The first query is held; the removal and any later query would go through, so a
    // driver that wrongly let one in would fail the checks rather than hang.
    bus->hold([&holds](const IO_STACK_LOCATION& s) {
        return s.MajorFunction == IRP_MJ_PNP && s.MinorFunction == IRP_MN_QUERY_CAPABILITIES && holds++ == 0;
    });
    DEVICE_CAPABILITIES caps;
    IoResult queried;
    std::thread querier([&] { queried = system->queryCapabilities(pdo(), &caps); });
    // The query must be inside before the removal begins, or the removal could find nothing to
    // wait for.
    bus->waitUntilHeld(1);

    std::promise<void> removalWaits;
    wdm::testing::setWaitObserver([&](const KEVENT* event, bool blocks) {
        // A promise can be set only once and a second call would throw, so this relies on the
        // removal blocking a single time on this event.
        if (event == &ext->RemoveEvent && blocks) removalWaits.set_value();
    });
    IoResult removed;
    std::thread remover([&] { removed = system->remove(pdo()); });
    removalWaits.get_future().wait();
    EXPECT_EQ(ext->Removing, 1);
    // The idle device, the held query and the removal make 3; the removal's two releases leave the
    // 1 that belongs to the query.
    EXPECT_EQ(ext->OutstandingRequests, 1);
    EXPECT_FALSE(bus->removed()) << "the removal is passed down only once the request inside has left";
    EXPECT_NE(pdo()->AttachedDevice, nullptr);

    DEVICE_CAPABILITIES late;
    // These run on the test's own thread, so they must come back while the removal is still
    // waiting.
    IoResult lateQuery = system->queryCapabilities(pdo(), &late);
    IoResult lateStart = system->start(pdo());
    IoResult latePower = system->setPower(pdo(), PowerDeviceD3);
    for (const IoResult& r : {lateQuery, lateStart, latePower}) {
        EXPECT_EQ(r.status, STATUS_DELETE_PENDING);
        EXPECT_EQ(r.information, 0u);
    }
    EXPECT_EQ(late.SurpriseRemovalOK, 0u);
    EXPECT_EQ(ext->OutstandingRequests, 1) << "a turned-away request leaves the count as it was";

    // The query's completion takes the count from 1 to 0, which ends the removal's wait; releasing
    // it later than the joins would deadlock.
    bus->releaseHeld();
    querier.join();
    remover.join();
    // A request that got in before the removal is completed normally, flag included.
    EXPECT_EQ(queried.status, STATUS_SUCCESS);
    EXPECT_EQ(caps.SurpriseRemovalOK, 1u);
    EXPECT_EQ(removed.status, STATUS_SUCCESS);
    EXPECT_EQ(pdo()->AttachedDevice, nullptr);
    // Only the held query and the removal reached the bus driver.
    auto received = bus->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].stack.MinorFunction, IRP_MN_REMOVE_DEVICE);
}

// ---- pass-through ----

struct PassCase {
    const char* name;
    UCHAR major;
    bool reaches;  // the bus driver sees it; otherwise the driver fails it as invalid
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class PassThroughTest : public LoaderFixture, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassThroughTest, RequestsReachTheBusDriverUnchanged) {
    const PassCase& c = GetParam();
    ASSERT_EQ(system->deviceArrived(pdo()), STATUS_SUCCESS);
    bus->clearReceived();
    // An unusual status and length, so an answer made up by the driver could not be mistaken for
    // the bus driver's.
    bus->setPassThroughResult(STATUS_DEVICE_BUSY, 1234);
    uint8_t buffer[64];
    int fileObject = 0;
    // Several parameter groups are filled at once and all expected back, Read.Length as 64 and
    // Write.Length as 32. That works because they do not share storage here, unlike the union in a
    // real stack location.
    auto setup = [&](IO_STACK_LOCATION& s, IRP& irp) {
        s.MinorFunction = 3;
        s.Flags = 0x11;
        s.FileObject = &fileObject;
        s.Parameters.Read.Length = 64;
        s.Parameters.Read.ByteOffset = 512;
        s.Parameters.Write.Length = 32;
        s.Parameters.DeviceIoControl.IoControlCode = 0x222414;
        s.Parameters.DeviceIoControl.InputBufferLength = 3;
        s.Parameters.DeviceIoControl.OutputBufferLength = 7;
        s.Parameters.Create.ShareAccess = 3;
        irp.UserBuffer = buffer;
        // Offset by 8 so that the two buffer pointers differ and a swap would show.
        irp.AssociatedIrp.SystemBuffer = buffer + 8;
    };
    IoResult result = system->send(pdo(), c.major, 3, setup);

    auto received = bus->received();
    if (!c.reaches) {
        EXPECT_EQ(result.status, STATUS_INVALID_DEVICE_REQUEST);
        EXPECT_TRUE(received.empty());
        return;
    }
    EXPECT_EQ(result.status, STATUS_DEVICE_BUSY) << "the bus driver's answer comes back as it was";
    EXPECT_EQ(result.information, 1234u);
    ASSERT_EQ(received.size(), 1u);
    const BusRequest& r = received[0];
    EXPECT_EQ(r.stack.MajorFunction, c.major);
    EXPECT_EQ(r.stack.MinorFunction, 3);
    EXPECT_EQ(r.stack.Flags, 0x11);
    EXPECT_EQ(r.stack.FileObject, &fileObject);
    EXPECT_EQ(r.stack.Parameters.Read.Length, 64u);
    EXPECT_EQ(r.stack.Parameters.Read.ByteOffset, 512);
    EXPECT_EQ(r.stack.Parameters.Write.Length, 32u);
    EXPECT_EQ(r.stack.Parameters.DeviceIoControl.IoControlCode, 0x222414u);
    EXPECT_EQ(r.stack.Parameters.DeviceIoControl.InputBufferLength, 3u);
    EXPECT_EQ(r.stack.Parameters.DeviceIoControl.OutputBufferLength, 7u);
    EXPECT_EQ(r.stack.Parameters.Create.ShareAccess, 3);
    // No completion routine means that the driver does not see the request again on its way back.
    EXPECT_EQ(r.stack.CompletionRoutine, nullptr);
    EXPECT_EQ(r.userBuffer, buffer);
    EXPECT_EQ(r.systemBuffer, buffer + 8);
    EXPECT_EQ(extension()->OutstandingRequests, 1) << "pass-through requests are not counted";
}

// The last two are the major functions the driver does not pass down, and they show that the rest
// are forwarded by choice.
INSTANTIATE_TEST_SUITE_P(Majors, PassThroughTest,
                         ::testing::Values(PassCase{"Create", IRP_MJ_CREATE, true}, PassCase{"Close", IRP_MJ_CLOSE, true},
                                           PassCase{"Read", IRP_MJ_READ, true}, PassCase{"Write", IRP_MJ_WRITE, true},
                                           PassCase{"DeviceControl", IRP_MJ_DEVICE_CONTROL, true},
                                           PassCase{"SystemControl", IRP_MJ_SYSTEM_CONTROL, true},
                                           PassCase{"InternalDeviceControl", IRP_MJ_INTERNAL_DEVICE_CONTROL, false},
                                           PassCase{"Cleanup", IRP_MJ_CLEANUP, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LoaderFixture, TheDriverUnloadsOnceItsDeviceIsRemoved) {
    ASSERT_EQ(system->deviceArrived(pdo()), STATUS_SUCCESS);
    // Asked before and after the removal, so the device's presence is the only thing that changes
    // between the two answers.
    EXPECT_FALSE(system->unload()) << "not while the device exists";
    system->remove(pdo());
    EXPECT_TRUE(system->unload());
    EXPECT_EQ(system->driver()->DriverUnload, &loader::LoaderUnload);
}

}  // namespace
}  // namespace loadertest
