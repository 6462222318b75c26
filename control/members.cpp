/*
 * Describes the control's automation members in one table and answers lookups from it. A row ties
 * a DISPID and its names to parameter types, a result type and small lambdas that unpack the
 * arguments, call the control or one of its components, and wrap the result in a Variant.
 * findMember searches the rows by DISPID, while typeLibrary derives the host's description from
 * the same rows, so a member is added or changed in one place. Both objects are built on first use
 * and are constant afterwards.
 */
#include "members.h"

#include <cstdlib>

#include "firmware/firmware.h"
#include "jbx_ctrl.h"
#include "picture/frame_images.h"

namespace jbx {

using namespace automation;

namespace {

using Ctrl = CJBX4700CtrlCtrl;
using Args = MemberArgs;

constexpr VARTYPE I2 = VT_I2;
// A VARIANT passed by reference, which lets a member write its answer into the caller's variable.
constexpr VARTYPE REF = VT_BYREF | VT_VARIANT;
constexpr VARTYPE TEXT = VT_BSTR;

// The empty result of property setters and of members declared VT_EMPTY, since a call has to
// return some Variant.
Variant none() { return Variant(); }

// Row order does not matter to findMember as long as DISPIDs are unique, but it sets the order in
// which makeLibrary lists the members.
std::vector<MemberInfo> makeTable() {
    // Makes a method row, using one name for both name fields and giving no setter. Property rows
    // are written out in full because they carry a second lambda and their two names can differ,
    // as AllowMessageBoxes and bAllowMessages do.
    auto m = [](DISPID id, const char* name, std::vector<ParamDesc> params, VARTYPE result, MemberCall call) {
        return MemberInfo{id, name, name, std::move(params), result, call};
    };
    // Argument indexes count from 0 in the order of the row's parameter list, so the list and the
    // lambda must change together. GetEndPointDescriptor, for example, declares a buffer and then
    // a number, and reads them as a.ref(0) and a.i2(1).
    std::vector<MemberInfo> t = {
        {dispidAllowMessageBoxes, "AllowMessageBoxes", "bAllowMessages", {}, VT_BOOL,
         [](Ctrl& c, const Args&) { return Variant::boolean(c.GetAllowMessageBoxes()); },
         [](Ctrl& c, const Args& a) {
             // A setter finds the new value at index 0 although the row's parameter list is empty;
             // the list describes method parameters only.
             c.SetAllowMessageBoxes(a.boolean(0));
             return none();
         }},
        {dispidAppPath, "AppPath", "AppPath", {}, VT_BSTR,
         [](Ctrl& c, const Args&) { return Variant::bstr(c.GetAppPath()); },
         [](Ctrl& c, const Args& a) {
             c.SetAppPath(a.text(0));
             return none();
         }},
        m(dispidLoadBlock, "LoadBlock", {{"sBlockNum", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.LoadBlock(a.i2(0))); }),
        m(dispidReset, "Reset", {{"sBlockNum", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.Reset(a.i2(0))); }),
        m(dispidClear, "Clear", {{"sBlockNum", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.Clear(a.i2(0))); }),
        m(dispidClearAndReset, "ClearAndReset", {{"sBlockNum", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.ClearAndReset(a.i2(0))); }),
        m(dispidLoadAndReset, "LoadAndReset", {{"sBlockNum", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.LoadAndReset(a.i2(0))); }),
        m(dispidEnableParallel, "EnableParallel", {{"EnablePar", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.EnableParallel(a.i2(0))); }),
        m(dispidReboot, "Reboot", {}, I2, [](Ctrl& c, const Args&) { return Variant::i2(c.Reboot()); }),
        m(dispidGetDevice, "GetDevice", {}, I2, [](Ctrl& c, const Args&) { return Variant::i2(c.GetDevice()); }),
        m(dispidFloatMirrors, "FloatMirrors", {}, I2,
          [](Ctrl& c, const Args&) { return Variant::i2(c.FloatMirrors()); }),
        m(dispidGetUSBStatus, "GetUSBStatus", {{"StatusType", I2}, {"Index", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.GetUSBStatus(a.i2(0), a.i2(1))); }),
        m(dispidGetVendorStatus, "GetVendorStatus", {}, I2,
          [](Ctrl& c, const Args&) { return Variant::i2(c.GetVendorStatus()); }),
        m(dispidGetDeviceDescriptor, "GetDeviceDescriptor", {{"DescriptorBuffer", REF}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.GetDeviceDescriptor(a.ref(0))); }),
        m(dispidGetEndPointDescriptor, "GetEndPointDescriptor", {{"DescriptorBuffer", REF}, {"EPNumber", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.GetEndPointDescriptor(a.ref(0), a.i2(1))); }),
        m(dispidGetConfigDescriptor, "GetConfigDescriptor", {{"DescriptorBuffer", REF}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.GetConfigDescriptor(a.ref(0))); }),
        m(dispidDownloadCode, "DownloadCode", {{"FileName", TEXT}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.firmware().DownloadCode(a.text(0))); }),
        m(dispidImageToBlocks, "ImageToBlocks", {{"ImageFile", TEXT}, {"MirrorImage", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.images().ImageToBlocks(a.text(0), a.i2(1))); }),
        m(dispidGetRevision, "GetRevision", {}, VT_BSTR,
          [](Ctrl& c, const Args&) { return Variant::bstr(c.GetRevision()); }),
        m(dispidConvertImage, "ConvertImage", {{"SrcFile", TEXT}, {"DestFile", TEXT}, {"MirrorImage", I2}}, I2,
          [](Ctrl& c, const Args& a) {
              // Source and destination are both text, so the compiler would not notice if indexes
              // 0 and 1 were exchanged.
              return Variant::i2(c.images().ConvertImage(a.text(0), a.text(1), a.i2(2)));
          }),
        m(dispidLoadFrame, "LoadFrame", {}, I2, [](Ctrl& c, const Args&) { return Variant::i2(c.LoadFrame()); }),
        m(dispidGetSpeedMode, "GetSpeedMode", {}, I2,
          [](Ctrl& c, const Args&) { return Variant::i2(c.GetSpeedMode()); }),
        m(dispidLoadResetFrame, "LoadResetFrame", {}, I2,
          [](Ctrl& c, const Args&) { return Variant::i2(c.LoadResetFrame()); }),
        m(dispidLoadFrameBuffer, "LoadFrameBuffer", {{"VarPBuffer", REF}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.LoadFrameBuffer(a.ref(0))); }),
        m(dispidGetFirmwareRev, "GetFirmwareRev", {}, I2,
          [](Ctrl& c, const Args&) { return Variant::i2(c.GetFirmwareRev()); }),
        m(dispidClearVariant, "ClearVariant", {{"PVariant", REF}}, VT_EMPTY,
          [](Ctrl& c, const Args& a) {
             // Works on the caller's variable itself, so the effect shows there and the call's own
             // result stays empty.
             c.ClearVariant(a.ref(0));
             return none();
         }),
        m(dispidResetPipe, "ResetPipe", {{"sPipeNum", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.ResetPipe(a.i2(0))); }),
        m(dispidAbortPipe, "AbortPipe", {{"sPipeNum", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.AbortPipe(a.i2(0))); }),
        m(dispidIsDeviceAttached, "IsDeviceAttached", {}, VT_BOOL,
          [](Ctrl& c, const Args&) { return Variant::boolean(c.IsDeviceAttached()); }),
        m(dispidGetActivexRev, "GetActivexRev", {}, VT_I4,
          [](Ctrl& c, const Args&) { return Variant::i4(c.GetActivexRev()); }),
        m(dispidGetDriverRev, "GetDriverRev", {}, VT_I4,
          [](Ctrl& c, const Args&) { return Variant::i4(c.GetDriverRev()); }),
        m(dispidVerifyFirmware, "VerifyFirmware", {{"FileName", TEXT}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.firmware().VerifyFirmware(a.text(0))); }),
        m(dispidGetOtherConfigDescriptor, "GetOtherConfigDescriptor", {{"DescriptorBuffer", REF}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.GetOtherConfigDescriptor(a.ref(0))); }),
        m(dispidSetEEPromAddress, "SetEEPromAddress", {{"sMode", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.SetEEPromAddress(a.i2(0))); }),
        m(dispidGetEEPromAddress, "GetEEPromAddress", {}, I2,
          [](Ctrl& c, const Args&) { return Variant::i2(c.GetEEPromAddress()); }),
        m(dispidLoadTestPattern, "LoadTestPattern", {{"sPattern", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.LoadTestPattern(a.i2(0))); }),
        m(dispidGetHardwareRev, "GetHardwareRev", {}, I2,
          [](Ctrl& c, const Args&) { return Variant::i2(c.GetHardwareRev()); }),
        m(dispidGetConfiguration, "GetConfiguration", {}, I2,
          [](Ctrl& c, const Args&) { return Variant::i2(c.GetConfiguration()); }),
        m(dispidSetConfiguration, "SetConfiguration", {{"sConfig", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.SetConfiguration(a.i2(0))); }),
        m(dispidSetHardwareRev, "SetHardwareRev", {{"sRev", I2}, {"szPassword", TEXT}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.SetHardwareRev(a.i2(0), a.text(1))); }),
        m(dispidLoadImageFileToBuffer, "LoadImageFileToBuffer",
          {{"FileName", TEXT}, {"ImageBuffer", REF}, {"MirrorImage", I2}}, I2,
          [](Ctrl& c, const Args& a) {
              // Index 1 is the caller's buffer variable, taken by reference; the 16-bit result
              // travels separately from it.
              return Variant::i2(c.images().LoadImageFileToBuffer(a.text(0), a.ref(1), a.i2(2)));
          }),
        m(dispidGetDeviceMulti, "GetDeviceMulti", {{"DeviceIndex", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.GetDeviceMulti(a.i2(0))); }),
        m(dispidCreateMemBuf, "CreateMemBuf", {}, I2,
          [](Ctrl& c, const Args&) { return Variant::i2(c.images().CreateMemBuf()); }),
        m(dispidLoadImageFileToMemBuf, "LoadImageFileToMemBuf",
          {{"FileName", TEXT}, {"Bufnum", I2}, {"MirrorImage", I2}}, I2,
          [](Ctrl& c, const Args& a) {
              // Here the middle argument is a buffer number passed by value, so it is read with i2
              // and not with ref as in LoadImageFileToBuffer.
              return Variant::i2(c.images().LoadImageFileToMemBuf(a.text(0), a.i2(1), a.i2(2)));
          }),
        m(dispidDeleteMemBuf, "DeleteMemBuf", {}, I2,
          [](Ctrl& c, const Args&) { return Variant::i2(c.images().DeleteMemBuf()); }),
        m(dispidLoadFrameBufferFromMemBuf, "LoadFrameBufferFromMemBuf", {{"Bufnum", I2}}, I2,
          [](Ctrl& c, const Args& a) { return Variant::i2(c.images().LoadFrameBufferFromMemBuf(a.i2(0))); }),
        m(dispidAboutBox, "AboutBox", {}, VT_EMPTY, [](Ctrl& c, const Args&) {
             // This member uses the standard about-box DISPID, not 47, the next number after the
             // run that ends at 46.
             c.AboutBox();
             return none();
         }),
    };
    // Checking while the table is built stops an oversized row at the table's first use, before a
    // call to that member could overrun the room. The longest rows here have three parameters.
    for (const auto& e : t)
        if (e.params.size() > kMaxMemberParams) std::abort();  // Invoke's room for coerced arguments
    // The test-pattern member is reachable by its DISPID only; hosts working from the type library
    // never see it.
    for (auto& e : t)
        if (e.dispid == dispidLoadTestPattern) e.inTypeLib = false;
    return t;
}

TypeLibDesc makeLibrary() {
    TypeLibDesc lib;
    lib.libid = LIBID_JBX4700CTRLLib;
    lib.name = "JBX4700CTRLLib";
    // The type library's version, 1.4, is counted separately from the file version 2, 0, 0, 3.
    lib.majorVersion = kTypeLibMajor;
    lib.minorVersion = kTypeLibMinor;
    lib.helpString = "JBX4700Ctrl ActiveX Control module";
    lib.helpFile = kTypeLibHelpFile;

    InterfaceDesc dispatch;
    dispatch.iid = DIID_DJBX4700Ctrl;
    dispatch.name = "_DJBX4700Ctrl";
    dispatch.helpString = "Dispatch interface for JBX4700Ctrl Control";
    // Reads the shared table, so the type library and the dispatch calls work from the same rows.
    // The dependency must stay one-way: if makeTable called typeLibrary, the two static
    // initialisations would enter each other.
    for (const auto& e : dispatchTable()) {
        if (!e.inTypeLib) continue;
        // A property is listed with its value type alone, a method with its parameters too.
        if (e.isProperty())
            dispatch.properties.push_back({e.dispid, e.typeLibName, e.result, {}});
        else
            dispatch.methods.push_back({e.dispid, e.typeLibName, e.params, e.result, {}});
    }
    // Declares the event interface by identity and name; no events are added to it.
    InterfaceDesc events;
    events.iid = DIID_DJBX4700CtrlEvents;
    events.name = "_DJBX4700CtrlEvents";
    events.helpString = "Event interface for JBX4700Ctrl Control";
    events.isEventInterface = true;
    // Copies both descriptions, so later changes to the local objects would not reach the library.
    lib.interfaces = {dispatch, events};
    // Names its dispatch and event interfaces by identifier, which must match the iid values set
    // above.
    lib.coclasses = {{CLSID_JBX4700Ctrl, "JBX4700Ctrl", "JBX4700Ctrl Control", DIID_DJBX4700Ctrl,
                      DIID_DJBX4700CtrlEvents}};
    return lib;
}

}  // namespace

// The vector is not changed after it is built, so references to it and pointers to its rows stay
// valid until static destruction.
const std::vector<MemberInfo>& dispatchTable() {
    static const std::vector<MemberInfo> table = makeTable();
    return table;
}

// Scans the rows in order and returns the first match, or null for an unknown DISPID, which the
// caller must test for. It does not look at inTypeLib, so LoadTestPattern is found here although
// the type library leaves it out.
const MemberInfo* findMember(DISPID id) {
    for (const auto& e : dispatchTable())
        if (e.dispid == id) return &e;
    return nullptr;
}

// The first call also builds the dispatch table if nothing has used it yet.
const TypeLibDesc& typeLibrary() {
    static const TypeLibDesc lib = makeLibrary();
    return lib;
}

}  // namespace jbx
