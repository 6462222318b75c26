// The control's fixed identities, strings, version values and the DISPIDs of its dispatch interface.
// Hosts and the class registry depend on every value here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/dispatch.h"

namespace jbx {

extern const automation::Guid CLSID_JBX4700Ctrl;
extern const automation::Guid DIID_DJBX4700Ctrl;
extern const automation::Guid DIID_DJBX4700CtrlEvents;
extern const automation::Guid LIBID_JBX4700CTRLLib;
extern const automation::Guid CLSID_JBX4700CtrlPropPage;

inline constexpr const char* kControlProgId = "JBX4700CTRL.JBX4700CtrlCtrl.1";
inline constexpr const char* kPropPageProgId = "JBX4700CTRL.JBX4700CtrlPropPage.1";
inline constexpr const char* kControlClassName = "CJBX4700CtrlCtrl";
inline constexpr const char* kPropPageClassName = "CJBX4700CtrlPropPage";
inline constexpr const char* kModuleName = "JBX_Ctrl";  // the caption of the control's message boxes

inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 4;
inline constexpr const char* kTypeLibHelpFile = "JBX4700Ctrl.hlp";

// String resources.
inline constexpr const char* IDS_JBX4700CTRL = "Veltrix 4700 ActiveX";            // 1: control type name
inline constexpr const char* IDS_JBX4700CTRL_PPG = "Veltrix 4700 Property Page";  // 2: page type name
inline constexpr int IDB_JBX4700CTRL = 1;                                         // toolbox bitmap

// Version resource.
struct VersionEntry {
    const char* key;
    const char* value;
};
inline constexpr uint16_t kFileVersion[4] = {2, 0, 0, 3};
extern const std::vector<VersionEntry> kVersionResource;

// OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
// OLEMISC_INVISIBLEATRUNTIME | OLEMISC_SETCLIENTSITEFIRST
inline constexpr uint32_t kMiscStatus = 0x20591;

// DISPIDs of the dispatch table.
enum DispId : automation::DISPID {
    dispidAllowMessageBoxes = 1,
    dispidAppPath = 2,
    dispidLoadBlock = 3,
    dispidReset,
    dispidClear,
    dispidClearAndReset,
    dispidLoadAndReset,
    dispidEnableParallel,
    dispidReboot,
    dispidGetDevice,
    dispidFloatMirrors,
    dispidGetUSBStatus,
    dispidGetVendorStatus,
    dispidGetDeviceDescriptor,
    dispidGetEndPointDescriptor,
    dispidGetConfigDescriptor,
    dispidDownloadCode,
    dispidImageToBlocks,
    dispidGetRevision,
    dispidConvertImage,
    dispidLoadFrame,
    dispidGetSpeedMode,
    dispidLoadResetFrame,
    dispidLoadFrameBuffer,
    dispidGetFirmwareRev,
    dispidClearVariant,
    dispidResetPipe,
    dispidAbortPipe,
    dispidIsDeviceAttached,
    dispidGetActivexRev,
    dispidGetDriverRev,
    dispidVerifyFirmware,
    dispidGetOtherConfigDescriptor,
    dispidSetEEPromAddress,
    dispidGetEEPromAddress,
    dispidLoadTestPattern,
    dispidGetHardwareRev,
    dispidGetConfiguration,
    dispidSetConfiguration,
    dispidSetHardwareRev,
    dispidLoadImageFileToBuffer,
    dispidGetDeviceMulti,
    dispidCreateMemBuf,
    dispidLoadImageFileToMemBuf,
    dispidDeleteMemBuf,
    dispidLoadFrameBufferFromMemBuf,
    dispidAboutBox = automation::DISPID_ABOUTBOX,
};
static_assert(dispidLoadFrameBufferFromMemBuf == 46);

}  // namespace jbx
