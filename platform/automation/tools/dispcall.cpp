// jbx-dispcall: creates an object by ProgID or CLSID and calls its members late-bound, in one process,
// printing each result, as a scripting host would.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "automation/registry.h"
#include "call_script.h"
#include "shell_ui.h"

using namespace automation;

namespace {

// Takes the stream because requested help goes to standard output, while help after a usage error
// goes to standard error and leaves the output free of it.
void usage(std::FILE* to) {
    std::fputs(
        "usage: jbx-dispcall [--yes|--no] <ProgID|{CLSID}> <call>... | --version\n"
        "Creates the object through the class registry (the file named by JBX_CLASS_REGISTRY) and runs\n"
        "the calls in order on its dispatch interface.\n\n",
        to);
    std::fputs(dispcall::kSyntaxHelp, to);
    std::fputs(
        "\nMessages the object shows are printed as \"<call>: <caption>: <text>\" lines. A question is put\n"
        "to the terminal (y/N); --yes or --no answers every question without asking; with neither and no\n"
        "terminal a question is answered No, and standard error says so. Each answer is printed as\n"
        "\"<call>: answered Yes\" or \"... No\". Progress windows print their progress on standard error\n"
        "as \"<call>: <caption>: <text>\" lines (one line, rewritten, on a terminal).\n"
        "\nExit status: 0 once the object was created (whatever the calls answered), 1 when it could not\n"
        "be created, 2 for a usage error (no call is run when any call is malformed).\n"
        "Example: jbx-dispcall JBX4700CTRL.JBX4700CtrlCtrl.1 GetDevice 'LoadBlock(3)' "
        "'LoadFrameBuffer(&buf=bytes(98305))'\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    // Past the file size limit a write then fails with EFBIG, which the save reports, instead of the
    // signal ending the process with the work unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    auto policy = dispcall::ShellUi::Policy::Ask;
    int first = 1;
    // Options end at the first argument without a leading dash, which is the class name; whatever
    // follows it is parsed as a call. When both --yes and --no are given, the later one wins.
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const std::string option = argv[first];
        if (option == "-h" || option == "--help") {
            usage(stdout);
            return 0;
        }
        if (option == "--version") {
            // Relies on JBX_SYSTEM_VERSION being a string literal, which the compiler joins to the
            // program name.
            std::puts("jbx-dispcall " JBX_SYSTEM_VERSION);
            return 0;
        }
        if (option == "--yes") {
            policy = dispcall::ShellUi::Policy::Yes;
        } else if (option == "--no") {
            policy = dispcall::ShellUi::Policy::No;
        } else {
            std::fprintf(stderr, "jbx-dispcall: unknown option %s\n", argv[first]);
            usage(stderr);
            return 2;
        }
    }
    // Only the class name is required. Without calls the object is still created and released,
    // which tests the registration.
    if (first >= argc) {
        usage(stderr);
        return 2;
    }
    const char* className = argv[first];
    // Every call is checked before the object exists, so a typo runs nothing.
    std::vector<dispcall::Call> calls;
    for (int i = first + 1; i < argc; ++i) {
        std::string error;
        auto call = dispcall::parseCall(argv[i], &error);
        if (!call) {
            std::fprintf(stderr, "jbx-dispcall: %s: %s\n", argv[i], error.c_str());
            return 2;
        }
        calls.push_back(std::move(*call));
    }

    dispcall::ShellUi::Streams streams;
    streams.inIsTerminal = isatty(STDIN_FILENO) == 1;
    streams.outIsTerminal = isatty(STDOUT_FILENO) == 1;
    streams.errIsTerminal = isatty(STDERR_FILENO) == 1;
    // Installed before the object is created, so that messages shown during creation reach it too.
    auto shell = std::make_shared<dispcall::ShellUi>(policy, streams);
    ui::setMessageBoxes(shell);
    ui::setDialogGateway(shell);
    // Undoes both registrations; each path that leaves main after this point has to call it.
    auto uninstall = [] {
        ui::setMessageBoxes(nullptr);
        ui::setDialogGateway(nullptr);
    };

    Guid clsid;
    HRESULT h = CLSIDFromString(className, &clsid);
    if (SUCCEEDED(h)) {
        // This block bounds the object's lifetime: the session, which keeps only a plain pointer,
        // is destroyed first, then the object is released, all before CoFreeUnusedLibraries()
        // below.
        ComPtr<IDispatch> object;
        h = CoCreateInstance(clsid, nullptr, IID_IDispatch, object.putVoid());
        // Success with a null pointer is turned into a failure, so the session is never given a
        // null object and the error path below reports it.
        if (SUCCEEDED(h) && !object) h = E_NOINTERFACE;
        if (SUCCEEDED(h)) {
            dispcall::Session session(object.get());
            for (const auto& call : calls) {
                // Set before each run so that messages are labelled with the call that caused
                // them.
                shell->setCall(call.text);
                session.run(call, std::cout);
            }
            session.clear();  // the variables may hold the module's objects or arrays; they go first
        }
    }
    // Reached by a failed class lookup as well as a failed creation. Errors of single calls do not
    // set h, so they leave the exit status at 0.
    if (FAILED(h)) {
        const std::string why = lastRegistryError();
        std::fprintf(stderr, "jbx-dispcall: cannot create %s: %s%s%s\n", className, hresultName(h).c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        uninstall();
        return 1;
    }
    // Comes after the release above, because a module still in use would not be unloaded. The
    // shell stays installed until this is done, so it is still there for module code that runs
    // while unloading.
    CoFreeUnusedLibraries();
    uninstall();
    return 0;
}
