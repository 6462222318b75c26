// The control's fixed identities, strings and version values beyond what its dispatch interface gives
// a client (jbx_ctrl/dispatch_interface.h). The class registry depends on every value here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "jbx_ctrl/dispatch_interface.h"

namespace jbx {

extern const automation::Guid CLSID_JBX4700CtrlPropPage;

inline constexpr const char* kPropPageProgId = "JBX4700CTRL.JBX4700CtrlPropPage.1";
inline constexpr const char* kControlClassName = "CJBX4700CtrlCtrl";
inline constexpr const char* kPropPageClassName = "CJBX4700CtrlPropPage";
inline constexpr const char* kModuleName = "JBX_Ctrl";  // the caption of the control's message boxes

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

}  // namespace jbx
