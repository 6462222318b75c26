// The loader command programs an unprogrammed board through real libusb, as udev starts it at plug-in:
// the command runs as a child process in the same test bed (umockdev serves its requests over a
// socket), while the micro-controller model answers here and re-enumerates as the board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "simboard/microcontroller.h"
#include "umockdev_fixture.h"
#include "usbhost/libusb_transport.h"

extern char** environ;

namespace {

using simboard::Request;

// exitCode stays -1 when the command could not be started; `output` then holds the reason instead
// of the command's own text.
struct Outcome {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

// Runs a command to its end with the test program's environment plus `settings`.
Outcome run(const std::vector<std::string>& arguments, const std::vector<std::string>& settings) {
    Outcome outcome;
    const std::string outputPath = testing::TempDir() + "loader-output-" + std::to_string(::getpid()) + ".txt";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // Compares up to and including the '=', so "JBX_USB_TRANSPORT=usb" displaces an inherited
        // variable that shares its first 18 characters, and one with a longer name stays. Each
        // setting needs its '=': without one, npos + 1 is 0, the empty prefixes match and the
        // whole inherited environment would be dropped.
        const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string& s) {
            return text.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
        });
        if (!replaced) environment.push_back(text);
    }
    // The inherited part carries LD_PRELOAD and UMOCKDEV_DIR, which lead the child to the test bed
    // of this process.
    environment.insert(environment.end(), settings.begin(), settings.end());
    std::vector<char*> argv, envp;
    // Both arrays point into the strings of `arguments` and `environment`, so neither vector may
    // change until the spawn has returned.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Runs in the child after the open above, when descriptor 1 is already the file. In the other
    // order standard error would go to the test's own standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be a path. It returns the error
    // number rather than setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        outcome.output = "cannot start " + arguments[0] + ": " + std::strerror(spawned);
        return outcome;
    }
    int status = 0;
    // A signal may interrupt the wait before the child has ended; only then is it repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal counts as 128 plus the signal's number, as shells report it:
    // signal 11 gives 139.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream file(outputPath);
    std::stringstream text;
    text << file.rdbuf();
    outcome.output = text.str();
    ::unlink(outputPath.c_str());
    return outcome;
}

class LoaderOverLibusbTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Clearing ends the mirroring too, so it comes first: the reset of the simulated bus is
        // then no longer copied to the emulated one.
        bus.clear();
        simboard::SimBus::instance().reset();
    }
    usbtest::EmulatedBus& bus = usbtest::EmulatedBus::instance();
};

TEST_F(LoaderOverLibusbTest, TheLoaderProgramsAnUnprogrammedBoardWhichComesBackAsTheBoard) {
    auto chip = std::make_shared<simboard::Microcontroller>();
    const std::string slot = simboard::SimBus::instance().plug(chip);
    bus.mirrorSimBus();
    const std::string location = bus.mirroredLocation(slot);
    ASSERT_FALSE(location.empty());
    // Kept from before the download, because the same location leads to another node once the
    // board has come back.
    const std::string unprogrammedNode = bus.deviceNode(location);

    const Outcome outcome = run({JBX_LOADER_COMMAND, "--location", location}, {"JBX_USB_TRANSPORT=usb"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("re-appeared with product id 0x3311"), std::string::npos) << outcome.output;

    // Every request of the download reached the chip through libusb, in order, and succeeded.
    std::vector<Request> vendor;
    for (const Request& r : chip->requests())
        if (r.kind == Request::Kind::Control && r.setup.bmRequestType == board::kVendorOut) vendor.push_back(r);
    ASSERT_EQ(vendor.size(), 555u);
    EXPECT_TRUE(std::all_of(vendor.begin(), vendor.end(), [](const Request& r) { return r.status == usbfn::UsbStatus::Ok; }));
    EXPECT_EQ(vendor.front().setup.bRequest, board::RequestInternalLoad);
    EXPECT_EQ(vendor.front().setup.wValue, board::CpuResetRegisterLow);
    EXPECT_EQ(vendor.front().data, std::vector<uint8_t>{1});
    EXPECT_EQ(vendor.back().setup.wValue, board::CpuResetRegisterHigh);
    EXPECT_EQ(vendor.back().data, std::vector<uint8_t>{0});

    // The board it came back as sits in the same port, with a new address and the programmed ids.
    ASSERT_TRUE(chip->leftBus());
    ASSERT_TRUE(chip->board());
    EXPECT_EQ(bus.device(location), chip->board());
    EXPECT_NE(bus.deviceNode(location), unprogrammedNode);
    auto transport = usbhost::makeLibusbTransport();
    const auto devices = transport->enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].location, location);
    EXPECT_EQ(devices[0].vendorId, board::vendorId());
    EXPECT_EQ(devices[0].productId, board::kProductId);

    std::unique_ptr<usbfn::UsbDevice> device;
    ASSERT_EQ(transport->open(location, &device), usbfn::UsbStatus::Ok);
    size_t transferred = 0;
    EXPECT_EQ(device->controlTransfer({board::kVendorOut, board::CmdResetBlock, 0x00FF, 3, 0}, nullptr, &transferred),
              usbfn::UsbStatus::Ok);
    // Exactly one entry is expected although the bus read the descriptors at plug-in: plug()
    // empties the log after that.
    ASSERT_EQ(chip->board()->requests().size(), 1u);
    EXPECT_EQ(chip->board()->requests()[0].setup.bRequest, board::CmdResetBlock);
}

TEST_F(LoaderOverLibusbTest, TheLoaderFindsNothingToDoWithoutAnUnprogrammedBoard) {
    // Plugged straight into the emulated bus, without the simulated one, so the loader does see a
    // device but not one it should program.
    bus.plug(std::make_shared<simboard::SimBoard>(), "1-1");
    const Outcome outcome = run({JBX_LOADER_COMMAND}, {"JBX_USB_TRANSPORT=usb"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("no unprogrammed board"), std::string::npos) << outcome.output;
}

}  // namespace
