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

}  // namespace jbx
