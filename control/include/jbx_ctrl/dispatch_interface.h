// The device control's dispatch interface as a client sees it, what its type library gives a host: the
// class and interface identities, the dispatch identifiers of the members and the sizes of the frame
// arrays that cross the interface. The control builds its dispatch table from this header and the
// program calls by it, so the two sides cannot drift apart.
#pragma once

#include <cstdint>

#include "automation/dispatch.h"
#include "automation/types.h"

namespace jbx {

inline constexpr automation::Guid CLSID_JBX4700Ctrl = automation::guidOf("{3F5D1418-3DE0-437A-A834-28E5314D326E}");
inline constexpr automation::Guid DIID_DJBX4700Ctrl = automation::guidOf("{2412CC89-0A9E-464D-A851-5A2A57080594}");
inline constexpr automation::Guid DIID_DJBX4700CtrlEvents =
    automation::guidOf("{236920E9-CCB6-46FF-BDD6-C293BE5AE99C}");
inline constexpr automation::Guid LIBID_JBX4700CTRLLib = automation::guidOf("{15AA9B47-31FB-40BA-AF30-7A99B6BA8012}");

inline constexpr const char* kControlProgId = "JBX4700CTRL.JBX4700CtrlCtrl.1";
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 4;

// DISPIDs of the dispatch interface.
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

// The control's frame: 768 rows of 128 bytes, one bit per mirror.
inline constexpr uint32_t kFrameBufferBytes = 98304;
// A frame image or image buffer as it crosses the interface: a byte array of a frame and one spare
// element that the control never writes.
inline constexpr uint32_t kFrameImageElements = kFrameBufferBytes + 1;

}  // namespace jbx
