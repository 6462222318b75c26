// jbx-dispcall: creates an object by ProgID or CLSID and calls its members late-bound, in one process,
// printing each result, as a scripting host would.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "automation/registry.h"
#include "call_script.h"

using namespace automation;

namespace {

void usage(std::FILE* to) {
    std::fputs(
        "usage: jbx-dispcall <ProgID|{CLSID}> <call>...\n"
        "Creates the object through the class registry (the file named by JBX_CLASS_REGISTRY) and runs\n"
        "the calls in order on its dispatch interface.\n\n",
        to);
    std::fputs(dispcall::kSyntaxHelp, to);
    std::fputs(
        "\nExit status: 0 once the object was created (whatever the calls answered), 1 when it could not\n"
        "be created, 2 for a usage error (no call is run when any call is malformed).\n"
        "Example: jbx-dispcall JBX4700CTRL.JBX4700CtrlCtrl.1 GetDevice 'LoadBlock(3)' "
        "'LoadFrameBuffer(&buf=bytes(98305))'\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    // Every call is checked before the object exists, so a typo runs nothing.
    std::vector<dispcall::Call> calls;
    for (int i = 2; i < argc; ++i) {
        std::string error;
        auto call = dispcall::parseCall(argv[i], &error);
        if (!call) {
            std::fprintf(stderr, "jbx-dispcall: %s: %s\n", argv[i], error.c_str());
            return 2;
        }
        calls.push_back(std::move(*call));
    }

    Guid clsid;
    HRESULT h = CLSIDFromString(argv[1], &clsid);
    if (FAILED(h)) {
        std::fprintf(stderr, "jbx-dispcall: %s: %s\n", argv[1], hresultName(h).c_str());
        return 1;
    }
    {
        ComPtr<IDispatch> object;
        h = CoCreateInstance(clsid, nullptr, IID_IDispatch, object.putVoid());
        if (FAILED(h) || !object) {
            std::string why = lastModuleError();
            std::fprintf(stderr, "jbx-dispcall: cannot create %s: %s%s%s\n", argv[1], hresultName(h).c_str(),
                         why.empty() ? "" : ": ", why.c_str());
            return 1;
        }
        dispcall::Session session(object.get());
        for (const auto& call : calls) session.run(call, std::cout);
        session.clear();  // the variables may hold the module's objects or arrays; they go first
    }
    CoFreeUnusedLibraries();
    return 0;
}
