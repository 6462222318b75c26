// Calls that the control refuses: the board menu, the listings, the dialogs' logic and the about box
// each go on as they would after a failing call, and where the reason is reported it names the member.
#include "../program_fixture.h"
#include "core/dialogs.h"
#include "jbx_ctrl/dispatch_interface.h"

#include <set>

namespace jbxtest {
namespace {

using Lines = std::vector<std::string>;

// The real control behind a dispatch interface that refuses the members in `refused` with
// DISP_E_EXCEPTION and passes every other call through.
class RefusingObject : public IDispatch {
public:
    // Takes over the caller's reference to the real control; refused starts empty, so until a test
    // fills it this object behaves like the one it wraps.
    explicit RefusingObject(ComPtr<IDispatch> inner) : inner_(std::move(inner)) {}
    std::set<DISPID> refused;

    // Answers for the two interfaces itself instead of asking inner_. A pointer handed out by
    // inner_ would lead callers past Invoke below, and refusals would no longer reach them.
    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (iid != IID_IUnknown && iid != IID_IDispatch) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The pointer returned carries its own reference, which the caller must release.
        AddRef();
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The count is copied first because refs_ is gone once the object has deleted itself.
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(uint32_t* count) override { return inner_->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t index, LCID lcid, TypeInfo* info) override {
        return inner_->GetTypeInfo(index, lcid, info);
    }
    // Names still resolve for refused members, so a refusal shows up only when the member is
    // invoked.
    HRESULT GetIDsOfNames(const std::string* names, uint32_t count, LCID lcid, DISPID* ids) override {
        return inner_->GetIDsOfNames(names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID id, InvokeKind kind, std::span<Variant> args, Variant* result, ExcepInfo* excep,
                   uint32_t* argErr) override {
        // Returns before inner_ is reached: the real control never sees the call, and result,
        // excep and argErr stay as the caller set them. The HRESULT is all the caller learns.
        if (refused.count(id)) return DISP_E_EXCEPTION;
        return inner_->Invoke(id, kind, args, result, excep, argErr);
    }

private:
    ComPtr<IDispatch> inner_;
    // Starts at one for the creator's reference, which SetUp passes on through attach without a
    // further AddRef.
    uint32_t refs_ = 1;
};

// Builds the full line expected for a refused member, so the tests compare both the member's name
// and the error's name.
std::string refusal(const std::string& member) {
    return "The device control refused " + member + ": " + hresultName(DISP_E_EXCEPTION);
}

class RefusedCallTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        auto real = createControl();
        ASSERT_TRUE(real);
        // attach takes over a reference without adding one, while real gives up its own when SetUp
        // returns. This extra reference is the one the wrapper holds from then on.
        real->object()->AddRef();
        object_ = new RefusingObject(ComPtr<IDispatch>::attach(real->object()));
        session_ = std::make_unique<program::Session>(
            std::make_unique<program::DeviceControl>(ComPtr<IDispatch>::attach(object_)), ui_, folder_.path());
        session_->InitializeAtLoad();
        session_->EnableMenuToolbar(true);
        board_ = plugBoard();
    }
    // Clears the recorder after attaching, so that later checks of shown() see only what the
    // refused calls bring up.
    void attach() {
        ASSERT_TRUE(session().AttachDevice());
        recorder_->clear();
    }
    // Replaces the whole set rather than adding to it: each call lifts the earlier refusals, and
    // an empty set lifts them all.
    void refuse(std::set<DISPID> members) { object_->refused = std::move(members); }

    RefusingObject* object_ = nullptr;  // owned by the session's control
    std::shared_ptr<simboard::SimBoard> board_;
};

TEST_F(RefusedCallTest, AttachingFailsWithTheRefusedMemberAfterTheFailureLine) {
    const struct {
        DISPID member;
        const char* name;
    } cases[] = {
        {jbx::dispidGetDevice, "GetDevice"},
        {jbx::dispidGetDeviceDescriptor, "GetDeviceDescriptor"},  // the product check
        {jbx::dispidClearVariant, "ClearVariant"},
        {jbx::dispidEnableParallel, "EnableParallel"},
        {jbx::dispidAppPath, "AppPath"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only one member is refused per case, so every other call of the attach goes through and
        // the reported name must come from this one.
        refuse({c.member});
        EXPECT_FALSE(session().AttachDevice());
        // The comparison is exact, so lines left over from the previous case would fail it too.
        EXPECT_EQ(statusLines(), (Lines{"Device not attached", refusal(c.name)}));
        EXPECT_FALSE(session().state().m_bDeviceAttached);
        EXPECT_EQ(session().control().lastRefusal(), refusal(c.name));
    }
    // A refused speed read is reported as full speed; the board is attached all the same.
    refuse({jbx::dispidGetSpeedMode});
    EXPECT_TRUE(session().AttachDevice());
    EXPECT_EQ(statusLines(), Lines{"Connected at full speed (USB 1.1)"});
    // The same board without the refusal reports high speed, which shows that the full speed line
    // above came from the refusal alone.
    refuse({});
    EXPECT_TRUE(session().AttachDevice());
    EXPECT_EQ(statusLines(), Lines{"Connected at high speed (USB 2.0)"});
}

TEST_F(RefusedCallTest, ARefusedCallEndsAListingWithTheControlsReason) {
    attach();
    program::DeviceListings& listings = session().listings();
    // The first five lines of the device listing, compared as a prefix where a listing is refused
    // only after it has written something.
    Lines labelsOnly = {"Device Descriptor", ""};
    for (const char* label : {"Length          12", "Descriptor Type 1", "Bcd Usb         200"}) labelsOnly.push_back(label);
    const struct {
        const char* name;
        DISPID member;
        std::function<void()> listing;
        // For ClearVariant this is 16: the listing has written 16 lines when the call is refused,
        // and the reason is the 17th. At 0 the reason stands alone.
        size_t linesBefore;  // the listing's lines before the refusal
    } cases[] = {
        {"GetDeviceDescriptor", jbx::dispidGetDeviceDescriptor, [&] { listings.GetDeviceDesc(); }, 0},
        {"ClearVariant", jbx::dispidClearVariant, [&] { listings.GetDeviceDesc(); }, 16},
        {"GetConfigDescriptor", jbx::dispidGetConfigDescriptor, [&] { listings.GetConfigDesc(); }, 0},
        {"GetEndPointDescriptor", jbx::dispidGetEndPointDescriptor, [&] { listings.GetEndPointDesc(2); }, 0},
        {"GetUSBStatus", jbx::dispidGetUSBStatus, [&] { listings.GetDeviceStatus(); }, 0},
        {"GetUSBStatus", jbx::dispidGetUSBStatus, [&] { listings.GetEndPointStatus(6); }, 0},
        {"GetVendorStatus", jbx::dispidGetVendorStatus, [&] { listings.GetVendorStatus(); }, 0},
        {"GetFirmwareRev", jbx::dispidGetFirmwareRev, [&] { listings.GetFirmwareRevision(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A line the listing has to clear away; if it stayed, the count below would be one too
        // high.
        session().status().AddStatus(std::string("earlier"));
        refuse({c.member});
        c.listing();
        const Lines lines = statusLines();
        // Must be an ASSERT: back() and the prefix comparison below read from lines without
        // checking its length.
        ASSERT_EQ(lines.size(), c.linesBefore + 1);
        EXPECT_EQ(lines.back(), refusal(c.name));
        if (c.linesBefore) {
            EXPECT_TRUE(std::equal(labelsOnly.begin(), labelsOnly.end(), lines.begin()));
        }
    }
    // With nothing refused the same listing runs through to its closing line, so an earlier
    // refusal leaves no lasting effect.
    refuse({});
    listings.GetDeviceDesc();
    EXPECT_EQ(statusLines().back(), "Descriptor values are in Hex");
}

TEST_F(RefusedCallTest, TheBoardMenuEndsQuietlyOnARefusedCall) {
    attach();
    const std::string firmware = folder_.file("fw.iic");
    writeBytes(firmware, std::string(64, '\x5A'));

    refuse({jbx::dispidDownloadCode});
    files_->queueFile(firmware);
    EXPECT_EQ(session().AccessDevice(), 0);
    EXPECT_TRUE(recorder_->shown().empty());  // not the program's "Error while loading the firware."
    EXPECT_TRUE(session().state().m_bDeviceAttached);

    refuse({jbx::dispidVerifyFirmware});
    files_->queueFile(firmware);
    session().mnuConfigureVerifyFirmware_Click();
    EXPECT_TRUE(statusLines().empty());  // emptied, and no verdict
    // The busy pointer has to be taken back on the refused path as well.
    EXPECT_FALSE(pointer_->busy());

    refuse({jbx::dispidReboot});
    session().mnuConfigReboot_Click();
    EXPECT_TRUE(recorder_->shown().empty());
    EXPECT_TRUE(statusLines().empty());
}

TEST_F(RefusedCallTest, TheEEPromAddressAndTheAboutBoxTakeARefusedReadAsFailed) {
    attach();
    program::DeviceControl& control = session().control();
    // Refusing either the setting or the reading of the address gives the same single error line.
    for (DISPID member : {jbx::dispidSetEEPromAddress, jbx::dispidGetEEPromAddress}) {
        SCOPED_TRACE(member);
        refuse({member});
        program::SetEEPromAddressAndReport(control, session().status(), 1);
        EXPECT_EQ(statusLines(), Lines{"Error setting EEProm Address"});
    }
    refuse({});
    program::SetEEPromAddressAndReport(control, session().status(), 1);
    EXPECT_EQ(statusLines(), Lines{"EEProm Address set to 0x03"});

    const program::AboutRows shown = program::ReadAboutRows(control);
    // Without a real revision here, the dashes expected below would prove nothing.
    ASSERT_NE(shown.firmware, "----");
    // The firmware and hardware members are not refused here, yet their rows turn to dashes: a
    // refused IsDeviceAttached counts as no device.
    refuse({jbx::dispidGetActivexRev, jbx::dispidIsDeviceAttached});
    const program::AboutRows refused = program::ReadAboutRows(control);
    EXPECT_EQ(refused.ocx, "----\r\n");
    EXPECT_EQ(refused.driver, "----");
    EXPECT_EQ(refused.firmware, "----");
    EXPECT_EQ(refused.hardware, "----");
    // This replaces the previous set, so IsDeviceAttached answers again and both revisions are
    // actually asked for. Their fallbacks differ: firmware becomes 0.0, hardware the dashes.
    refuse({jbx::dispidGetFirmwareRev, jbx::dispidGetHardwareRev});
    const program::AboutRows attached = program::ReadAboutRows(control);
    EXPECT_EQ(attached.ocx, shown.ocx);
    EXPECT_EQ(attached.firmware, "0.0");
    EXPECT_EQ(attached.hardware, "----");
}

}  // namespace
}  // namespace jbxtest
