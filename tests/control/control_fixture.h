// A control created through the class registry, as the operator program creates it, on simulated boards
// and with a recorder in place of message boxes.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/module_export.h"
#include "../support/scoped_env.h"
#include "../support/temp_dir.h"
#include "automation/dispatch.h"
#include "automation/registry.h"
#include "simboard/simboard.h"
#include "ui/messagebox.h"
#include "usbfn/transport.h"

namespace jbxtest {

using namespace automation;

inline const Guid kControlClsid = guidOf("{3F5D1418-3DE0-437A-A834-28E5314D326E}");

// The module's registration and unregistration, called as the registration command calls them.
inline HRESULT callModuleExport(const char* name) { return jbxtest::callModuleExport(JBX_CTRL_MODULE, name); }

class ControlTest : public ::testing::Test {
protected:
    // The tests compare every request the board received; a test of a long run lets go of it.
    std::optional<simboard::FullRequestRecord> wholeRecord_{std::in_place};
    void SetUp() override {
        ASSERT_EQ(callModuleExport("DllRegisterServer"), S_OK);
        bus().clear();
        usbfn::setTransport(simboard::transport());
    }
    void TearDown() override {
        control_.reset();
        bus().clear();
        usbfn::setTransport(nullptr);
    }

    static simboard::SimBus& bus() { return simboard::SimBus::instance(); }

    std::shared_ptr<simboard::SimBoard> plugBoard(simboard::BoardConfig config = {}) {
        auto board = std::make_shared<simboard::SimBoard>(config);
        bus().plug(board);
        return board;
    }

    ComPtr<IDispatch> createControl() {
        ComPtr<IDispatch> object;
        EXPECT_EQ(CoCreateInstance(kControlClsid, nullptr, IID_IDispatch, object.putVoid()), S_OK);
        return object;
    }

    IDispatch* control() {
        if (!control_) control_ = createControl();
        return control_.get();
    }

    // Calls a member by name with the given arguments; the HRESULT goes to `hr` when asked for.
    Variant call(const std::string& name, std::vector<Variant> args = {}, HRESULT* hr = nullptr) {
        DISPID id = DISPID_UNKNOWN;
        HRESULT h = dispatchLookup(control(), name, &id);
        Variant result;
        if (SUCCEEDED(h)) h = dispatchCall(control(), id, InvokeKind::Method, args, &result);
        if (hr)
            *hr = h;
        else
            EXPECT_EQ(h, S_OK) << name << ": " << hresultName(h);
        return result;
    }
    Variant callId(DISPID id, std::vector<Variant> args, InvokeKind kind = InvokeKind::Method,
                   HRESULT* hr = nullptr) {
        Variant result;
        HRESULT h = dispatchCall(control(), id, kind, args, &result);
        if (hr)
            *hr = h;
        else
            EXPECT_EQ(h, S_OK) << id << ": " << hresultName(h);
        return result;
    }
    int i2(const std::string& name, std::vector<Variant> args = {}) {
        Variant v = call(name, std::move(args));
        EXPECT_EQ(v.vt(), VT_I2) << name;
        return v.iVal();
    }
    void setMessages(bool allowed) {
        std::vector<Variant> args{Variant::boolean(allowed)};
        callId(1, args, InvokeKind::PropertyPut);
    }
    std::vector<std::string> messages() const { return recorder_->texts(); }

    TempRegistry registry_;
    ui::ScopedMessageRecorder recorder_;
    ComPtr<IDispatch> control_;
};

}  // namespace jbxtest
