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

struct ControlSession {
    explicit ControlSession(simboard::BoardConfig config = {}, int answer = ui::IDOK) : boxes(answer) {
        using namespace automation;
        const std::string registry = "/tmp/jbx-bench-" + std::to_string(getpid()) + ".reg";
        setenv("JBX_CLASS_REGISTRY", registry.c_str(), 1);
        void* module = dlopen(JBX_CTRL_MODULE, RTLD_NOW);
        auto reg = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
        if (reg) reg();
        board = std::make_shared<simboard::SimBoard>(config);
        simboard::SimBus::instance().clear();
        simboard::SimBus::instance().plug(board);
        usbfn::setTransport(simboard::transport());
        CoCreateInstance(jbx::CLSID_JBX4700Ctrl, nullptr, IID_IDispatch, control.putVoid());
        std::vector<Variant> none;
        Variant r;
        if (control) dispatchCall(control.get(), jbx::dispidGetDevice, InvokeKind::Method, none, &r);
        unlink(registry.c_str());
    }

    automation::ComPtr<automation::IDispatch> control;
    std::shared_ptr<simboard::SimBoard> board;
    ui::ScopedMessageRecorder boxes;
};

}  // namespace jbxbench
