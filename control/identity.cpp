/*
 * Defines the property page's class identifier and the version strings that the header only
 * declares.
 */
#include "identity.h"

namespace jbx {

using namespace automation;

const Guid CLSID_JBX4700CtrlPropPage = guidOf("{DE5DE584-63E8-46B2-95C2-6E0DA135E251}");

// The version strings repeat kFileVersion as text, so both must change together.
const std::vector<VersionEntry> kVersionResource = {
    {"FileVersion", "2, 0, 0, 3"},
    {"ProductVersion", "2, 0, 0, 3"},
    {"FileDescription", "Multi LQV Veltrix 4700 ActiveX Control Module"},
    {"InternalName", "Multi LQV Veltrix 4700 ActiveX Control Module"},
    {"ProductName", "Multi LQV Veltrix 4700 ActiveX Control Module"},
    {"OriginalFilename", "JBX_Ctrl.OCX"},
    {"OLESelfRegister", ""},
};

}  // namespace jbx
