// A control registered in a private class registry, created by its class and opened on one simulated
// board, as the operator program creates and attaches it. Message boxes are answered by a recorder.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/registry.h"
#include "jbx_ctrl/dispatch_interface.h"
#include "simboard/simboard.h"
#include "ui/messagebox.h"
#include "usbfn/transport.h"

namespace jbxbench {

// The control registered in a class registry of this process's own, which goes when this goes; the
// simulated bus emptied and made the transport.
struct PrivateRegistry {
    PrivateRegistry() : path("/tmp/jbx-bench-" + std::to_string(getpid()) + ".reg") {
        using namespace automation;
        setenv("JBX_CLASS_REGISTRY", path.c_str(), 1);
        void* module = dlopen(JBX_CTRL_MODULE, RTLD_NOW);
        auto reg = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
        if (reg) reg();
        simboard::SimBus::instance().clear();
        usbfn::setTransport(simboard::transport());
    }
    ~PrivateRegistry() { unlink(path.c_str()); }
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;
    std::string path;
};

inline std::shared_ptr<simboard::SimBoard> plugBoard(simboard::BoardConfig config = {}) {
    auto board = std::make_shared<simboard::SimBoard>(config);
    simboard::SimBus::instance().plug(board);
    return board;
}

struct ControlSession {
    explicit ControlSession(simboard::BoardConfig config = {}, int answer = ui::IDOK)
        : board(plugBoard(config)), boxes(answer) {
        using namespace automation;
        CoCreateInstance(jbx::CLSID_JBX4700Ctrl, nullptr, IID_IDispatch, control.putVoid());
        std::vector<Variant> none;
        Variant r;
        if (control) dispatchCall(control.get(), jbx::dispidGetDevice, InvokeKind::Method, none, &r);
    }

    PrivateRegistry registry;
    automation::ComPtr<automation::IDispatch> control;
    std::shared_ptr<simboard::SimBoard> board;
    ui::ScopedMessageRecorder boxes;
};

}  // namespace jbxbench
