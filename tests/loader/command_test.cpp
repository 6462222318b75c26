// The command as udev starts it, on the simulated board.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// What one run of the command left behind. The exit code stays -1 when the pipe could not be
// opened or the process did not exit normally, for example when a signal ended it.
struct Outcome {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

Outcome run(const std::string& environment, const std::string& arguments = {}) {
    // A board count inherited from the caller's environment is removed first; a test that wants
    // one sets it again in `environment`. The shell splits the whole string, so values with spaces
    // need their own quotes.
    std::string command = "env -u JBX_SIM_BOARDS " + environment + " " JBX_LOADER_COMMAND " " + arguments + " 2>&1";
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char chunk[256];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) outcome.output.append(chunk, n);
    // The output has been read to its end by now, so the child cannot block on a full pipe while
    // pclose waits for it.
    int status = ::pclose(pipe);
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

TEST(LoaderCommand, ProgramsTheSimulatedUnprogrammedBoard) {
    Outcome o = run("JBX_USB_TRANSPORT=sim JBX_SIM_UNPROGRAMMED=1");
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_NE(o.output.find("downloading the firmware into the board at sim-1 (id 4a42:3300)"), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("the board at sim-1 re-appeared with product id 0x3311"), std::string::npos) << o.output;
}

TEST(LoaderCommand, FollowsTheLoaderIdSettings) {
    // The same setting reaches the simulated board and the command, so success shows that both
    // follow it.
    Outcome o = run("JBX_USB_TRANSPORT=sim JBX_SIM_UNPROGRAMMED=1 JBX_LOADER_PRODUCT_ID=0x3302");
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_NE(o.output.find("(id 4a42:3302)"), std::string::npos) << o.output;
}

TEST(LoaderCommand, SaysSoWhenThereIsNothingToProgram) {
    Outcome o = run("JBX_USB_TRANSPORT=sim JBX_SIM_BOARDS=1");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.output.find("no unprogrammed board (vendor id 0x4A42, product id 0x3300) is present"), std::string::npos)
        << o.output;
    // Here an unprogrammed board exists, but at sim-1: a board at another location does not count.
    o = run("JBX_USB_TRANSPORT=sim JBX_SIM_UNPROGRAMMED=1", "--location 1-4.2");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.output.find("is present at 1-4.2"), std::string::npos) << o.output;
}

TEST(LoaderCommand, RefusesWhatItDoesNotUnderstand) {
    // Bad arguments give 64, distinct from the 1 for a missing board.
    Outcome o = run("JBX_USB_TRANSPORT=sim", "--timeout soon");
    EXPECT_EQ(o.exitCode, 64);
    EXPECT_NE(o.output.find("--timeout 'soon' is not 0 to 600000 milliseconds"), std::string::npos) << o.output;
    o = run("JBX_USB_TRANSPORT=sim", "--version");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_NE(o.output.find("jbx4700-loader 2.0.0.3, driver JBX4700 Loader 0.0 (Jbx4700Ldr.sys 0.0.9.0, pre-release)"),
              std::string::npos)
        << o.output;
}

}  // namespace
