#include "identity.h"

namespace jbx {

using namespace automation;

const Guid CLSID_JBX4700Ctrl = guidOf("{3F5D1418-3DE0-437A-A834-28E5314D326E}");
const Guid DIID_DJBX4700Ctrl = guidOf("{2412CC89-0A9E-464D-A851-5A2A57080594}");
const Guid DIID_DJBX4700CtrlEvents = guidOf("{236920E9-CCB6-46FF-BDD6-C293BE5AE99C}");
const Guid LIBID_JBX4700CTRLLib = guidOf("{15AA9B47-31FB-40BA-AF30-7A99B6BA8012}");
const Guid CLSID_JBX4700CtrlPropPage = guidOf("{DE5DE584-63E8-46B2-95C2-6E0DA135E251}");

const std::vector<VersionEntry> kVersionResource = {
    {"FileVersion", "2, 0, 0, 3"},
    {"ProductVersion", "2, 0, 0, 3"},
    {"FileDescription", "Multi LQV Veltrix 4700 ActiveX Control Module"},
    {"InternalName", "Multi LQV Veltrix 4700 ActiveX Control Module"},
    {"ProductName", "Multi LQV Veltrix 4700 ActiveX Control Module"},
    {"OriginalFilename", "JBX_Ctrl.OCX"},
    {"OLESelfRegister", ""},
};

namespace {

constexpr VARTYPE I2 = VT_I2;
constexpr VARTYPE REF = VT_BYREF | VT_VARIANT;
constexpr VARTYPE TEXT = VT_BSTR;

std::vector<MemberInfo> makeTable() {
    auto m = [](DISPID id, const char* name, std::vector<ParamDesc> params, VARTYPE result) {
        return MemberInfo{id, name, name, std::move(params), result, false, true};
    };
    std::vector<MemberInfo> t = {
        {dispidAllowMessageBoxes, "AllowMessageBoxes", "bAllowMessages", {}, VT_BOOL, true, true},
        {dispidAppPath, "AppPath", "AppPath", {}, VT_BSTR, true, true},
        m(dispidLoadBlock, "LoadBlock", {{"sBlockNum", I2}}, I2),
        m(dispidReset, "Reset", {{"sBlockNum", I2}}, I2),
        m(dispidClear, "Clear", {{"sBlockNum", I2}}, I2),
        m(dispidClearAndReset, "ClearAndReset", {{"sBlockNum", I2}}, I2),
        m(dispidLoadAndReset, "LoadAndReset", {{"sBlockNum", I2}}, I2),
        m(dispidEnableParallel, "EnableParallel", {{"EnablePar", I2}}, I2),
        m(dispidReboot, "Reboot", {}, I2),
        m(dispidGetDevice, "GetDevice", {}, I2),
        m(dispidFloatMirrors, "FloatMirrors", {}, I2),
        m(dispidGetUSBStatus, "GetUSBStatus", {{"StatusType", I2}, {"Index", I2}}, I2),
        m(dispidGetVendorStatus, "GetVendorStatus", {}, I2),
        m(dispidGetDeviceDescriptor, "GetDeviceDescriptor", {{"DescriptorBuffer", REF}}, I2),
        m(dispidGetEndPointDescriptor, "GetEndPointDescriptor", {{"DescriptorBuffer", REF}, {"EPNumber", I2}}, I2),
        m(dispidGetConfigDescriptor, "GetConfigDescriptor", {{"DescriptorBuffer", REF}}, I2),
        m(dispidDownloadCode, "DownloadCode", {{"FileName", TEXT}}, I2),
        m(dispidImageToBlocks, "ImageToBlocks", {{"ImageFile", TEXT}, {"MirrorImage", I2}}, I2),
        m(dispidGetRevision, "GetRevision", {}, VT_BSTR),
        m(dispidConvertImage, "ConvertImage", {{"SrcFile", TEXT}, {"DestFile", TEXT}, {"MirrorImage", I2}}, I2),
        m(dispidLoadFrame, "LoadFrame", {}, I2),
        m(dispidGetSpeedMode, "GetSpeedMode", {}, I2),
        m(dispidLoadResetFrame, "LoadResetFrame", {}, I2),
        m(dispidLoadFrameBuffer, "LoadFrameBuffer", {{"VarPBuffer", REF}}, I2),
        m(dispidGetFirmwareRev, "GetFirmwareRev", {}, I2),
        m(dispidClearVariant, "ClearVariant", {{"PVariant", REF}}, VT_EMPTY),
        m(dispidResetPipe, "ResetPipe", {{"sPipeNum", I2}}, I2),
        m(dispidAbortPipe, "AbortPipe", {{"sPipeNum", I2}}, I2),
        m(dispidIsDeviceAttached, "IsDeviceAttached", {}, VT_BOOL),
        m(dispidGetActivexRev, "GetActivexRev", {}, VT_I4),
        m(dispidGetDriverRev, "GetDriverRev", {}, VT_I4),
        m(dispidVerifyFirmware, "VerifyFirmware", {{"FileName", TEXT}}, I2),
        m(dispidGetOtherConfigDescriptor, "GetOtherConfigDescriptor", {{"DescriptorBuffer", REF}}, I2),
        m(dispidSetEEPromAddress, "SetEEPromAddress", {{"sMode", I2}}, I2),
        m(dispidGetEEPromAddress, "GetEEPromAddress", {}, I2),
        m(dispidLoadTestPattern, "LoadTestPattern", {{"sPattern", I2}}, I2),
        m(dispidGetHardwareRev, "GetHardwareRev", {}, I2),
        m(dispidGetConfiguration, "GetConfiguration", {}, I2),
        m(dispidSetConfiguration, "SetConfiguration", {{"sConfig", I2}}, I2),
        m(dispidSetHardwareRev, "SetHardwareRev", {{"sRev", I2}, {"szPassword", TEXT}}, I2),
        m(dispidLoadImageFileToBuffer, "LoadImageFileToBuffer",
          {{"FileName", TEXT}, {"ImageBuffer", REF}, {"MirrorImage", I2}}, I2),
        m(dispidGetDeviceMulti, "GetDeviceMulti", {{"DeviceIndex", I2}}, I2),
        m(dispidCreateMemBuf, "CreateMemBuf", {}, I2),
        m(dispidLoadImageFileToMemBuf, "LoadImageFileToMemBuf",
          {{"FileName", TEXT}, {"Bufnum", I2}, {"MirrorImage", I2}}, I2),
        m(dispidDeleteMemBuf, "DeleteMemBuf", {}, I2),
        m(dispidLoadFrameBufferFromMemBuf, "LoadFrameBufferFromMemBuf", {{"Bufnum", I2}}, I2),
        m(dispidAboutBox, "AboutBox", {}, VT_EMPTY),
    };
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
    lib.majorVersion = kTypeLibMajor;
    lib.minorVersion = kTypeLibMinor;
    lib.helpString = "JBX4700Ctrl ActiveX Control module";
    lib.helpFile = kTypeLibHelpFile;

    InterfaceDesc dispatch;
    dispatch.iid = DIID_DJBX4700Ctrl;
    dispatch.name = "_DJBX4700Ctrl";
    dispatch.helpString = "Dispatch interface for JBX4700Ctrl Control";
    for (const auto& e : dispatchTable()) {
        if (!e.inTypeLib) continue;
        if (e.isProperty)
            dispatch.properties.push_back({e.dispid, e.typeLibName, e.result, {}});
        else
            dispatch.methods.push_back({e.dispid, e.typeLibName, e.params, e.result, {}});
    }
    InterfaceDesc events;
    events.iid = DIID_DJBX4700CtrlEvents;
    events.name = "_DJBX4700CtrlEvents";
    events.helpString = "Event interface for JBX4700Ctrl Control";
    events.isEventInterface = true;
    lib.interfaces = {dispatch, events};
    lib.coclasses = {{CLSID_JBX4700Ctrl, "JBX4700Ctrl", "JBX4700Ctrl Control", DIID_DJBX4700Ctrl,
                      DIID_DJBX4700CtrlEvents}};
    return lib;
}

}  // namespace

const std::vector<MemberInfo>& dispatchTable() {
    static const std::vector<MemberInfo> table = makeTable();
    return table;
}

const MemberInfo* findMember(DISPID id) {
    for (const auto& e : dispatchTable())
        if (e.dispid == id) return &e;
    return nullptr;
}

const TypeLibDesc& typeLibrary() {
    static const TypeLibDesc lib = makeLibrary();
    return lib;
}

}  // namespace jbx
