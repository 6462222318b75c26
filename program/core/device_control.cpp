// The device control reached through its dispatch interface.
#include "core/device_control.h"

#include "automation/registry.h"

namespace program {

using namespace automation;

ControlCallError::ControlCallError(const std::string& member, HRESULT hr)
    : std::runtime_error("The device control refused " + member + ": " + hresultName(hr)), hr_(hr) {}

std::unique_ptr<DeviceControl> DeviceControl::create(std::string* error) {
    ComPtr<IDispatch> object;
    const HRESULT h = CoCreateInstance(jbx::CLSID_JBX4700Ctrl, nullptr, IID_IDispatch, object.putVoid());
    if (FAILED(h) || !object) {
        // Where it was looked for, so that a user can register it there (or point the setting elsewhere).
        if (error)
            *error = "The device control " + jbx::CLSID_JBX4700Ctrl.toString() + " cannot be created: " + hresultName(h) +
                     "\nThe class registry searched is " + RegistryStore::defaultPath() +
                     "; jbx-regsvr registers the control into that file (see the README).";
        return nullptr;
    }
    return std::make_unique<DeviceControl>(std::move(object));
}

DeviceControl::DeviceControl(ComPtr<IDispatch> object) : object_(std::move(object)) {}

void DeviceControl::noteCall(DISPID id) {
    switch (id) {
    case jbx::dispidImageToBlocks:
    case jbx::dispidConvertImage:
    case jbx::dispidLoadFrameBuffer:
    case jbx::dispidLoadFrameBufferFromMemBuf: ++frameBufferLoads_; break;
    default: break;
    }
}

Variant DeviceControl::invoke(DISPID id, std::vector<Variant> args, InvokeKind kind, const char* member) {
    noteCall(id);
    Variant result;
    const HRESULT h = dispatchCall(object_.get(), id, kind, args, &result);
    if (FAILED(h)) throw ControlCallError(*member ? member : "member " + std::to_string(id), h);
    return result;
}

HRESULT DeviceControl::invokeByName(const std::string& name, std::vector<Variant> args, Variant* result) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT h = dispatchLookup(object_.get(), name, &id);
    if (FAILED(h)) return h;
    noteCall(id);
    Variant ignored;
    return dispatchCall(object_.get(), id, InvokeKind::Method, args, result ? result : &ignored);
}

FrameImage NewFrameImage() { return Variant::array(SafeArrayCreateVector(VT_UI1, 0, FrameImageSize)); }

HRESULT DeviceControl::callI2(DISPID id, std::vector<Variant> args, int16_t* out) {
    noteCall(id);
    Variant result;
    HRESULT h = dispatchCall(object_.get(), id, InvokeKind::Method, args, &result);
    if (FAILED(h)) return h;
    Variant number;
    h = VariantChangeType(&number, &result, 0, VT_I2);
    if (SUCCEEDED(h)) *out = number.iVal();
    return h;
}

std::optional<int16_t> DeviceControl::tryI2(DISPID id, std::vector<Variant> args) {
    int16_t r = 0;
    if (FAILED(callI2(id, std::move(args), &r))) return std::nullopt;
    return r;
}

int16_t DeviceControl::i2(DISPID id, std::vector<Variant> args, const char* member) {
    int16_t r = 0;
    const HRESULT h = callI2(id, std::move(args), &r);
    if (FAILED(h)) throw ControlCallError(member, h);
    return r;
}

// ---- the script's members ----

std::optional<int16_t> DeviceControl::LoadBlock(int16_t block) { return tryI2(jbx::dispidLoadBlock, {Variant::i2(block)}); }
std::optional<int16_t> DeviceControl::LoadAndReset(int16_t block) {
    return tryI2(jbx::dispidLoadAndReset, {Variant::i2(block)});
}
std::optional<int16_t> DeviceControl::Reset(int16_t block) { return tryI2(jbx::dispidReset, {Variant::i2(block)}); }
std::optional<int16_t> DeviceControl::Clear(int16_t block) { return tryI2(jbx::dispidClear, {Variant::i2(block)}); }
std::optional<int16_t> DeviceControl::ClearAndReset(int16_t block) {
    return tryI2(jbx::dispidClearAndReset, {Variant::i2(block)});
}
std::optional<int16_t> DeviceControl::LoadFrame() { return tryI2(jbx::dispidLoadFrame, {}); }
std::optional<int16_t> DeviceControl::LoadResetFrame() { return tryI2(jbx::dispidLoadResetFrame, {}); }
std::optional<int16_t> DeviceControl::FloatMirrors() { return tryI2(jbx::dispidFloatMirrors, {}); }
std::optional<int16_t> DeviceControl::LoadFrameBuffer(FrameImage& image) {
    return tryI2(jbx::dispidLoadFrameBuffer, {Variant::byRef(&image)});
}
std::optional<int16_t> DeviceControl::LoadImageFileToBuffer(const QString& fileName, FrameImage& image, bool mirror) {
    // A Boolean True is -1 as an integer, as the flag crosses the dispatch interface.
    return tryI2(jbx::dispidLoadImageFileToBuffer,
                 {Variant::bstr(fileName.toStdString()), Variant::byRef(&image), Variant::i2(mirror ? -1 : 0)});
}

std::optional<bool> DeviceControl::ExposeAndReset(int16_t mode, int16_t time) {
    Variant result;
    if (FAILED(invokeByName("ExposeAndReset", {Variant::i2(mode), Variant::i2(time)}, &result)))
        return std::nullopt;  // the control offers no such member
    Variant b;
    if (result.isEmpty() || FAILED(VariantChangeType(&b, &result, 0, VT_BOOL))) return false;
    return b.boolVal() != 0;
}

// ---- the board menu's and the dialogs' members ----

int16_t DeviceControl::GetDevice() { return i2(jbx::dispidGetDevice, {}, "GetDevice"); }
int16_t DeviceControl::EnableParallel(int16_t enable) {
    return i2(jbx::dispidEnableParallel, {Variant::i2(enable)}, "EnableParallel");
}
int16_t DeviceControl::GetSpeedMode() { return i2(jbx::dispidGetSpeedMode, {}, "GetSpeedMode"); }
int16_t DeviceControl::Reboot() { return i2(jbx::dispidReboot, {}, "Reboot"); }
int16_t DeviceControl::GetUSBStatus(int16_t statusType, int16_t index) {
    return i2(jbx::dispidGetUSBStatus, {Variant::i2(statusType), Variant::i2(index)}, "GetUSBStatus");
}
int16_t DeviceControl::GetVendorStatus() { return i2(jbx::dispidGetVendorStatus, {}, "GetVendorStatus"); }
int16_t DeviceControl::GetFirmwareRev() { return i2(jbx::dispidGetFirmwareRev, {}, "GetFirmwareRev"); }
int16_t DeviceControl::GetHardwareRev() { return i2(jbx::dispidGetHardwareRev, {}, "GetHardwareRev"); }
int16_t DeviceControl::GetEEPromAddress() { return i2(jbx::dispidGetEEPromAddress, {}, "GetEEPromAddress"); }
int16_t DeviceControl::SetEEPromAddress(int16_t address) {
    return i2(jbx::dispidSetEEPromAddress, {Variant::i2(address)}, "SetEEPromAddress");
}
int16_t DeviceControl::DownloadCode(const std::string& fileName) {
    return i2(jbx::dispidDownloadCode, {Variant::bstr(fileName)}, "DownloadCode");
}
int16_t DeviceControl::VerifyFirmware(const std::string& fileName) {
    return i2(jbx::dispidVerifyFirmware, {Variant::bstr(fileName)}, "VerifyFirmware");
}
int16_t DeviceControl::GetDeviceDescriptor(Variant& buffer) {
    return i2(jbx::dispidGetDeviceDescriptor, {Variant::byRef(&buffer)}, "GetDeviceDescriptor");
}
int16_t DeviceControl::GetConfigDescriptor(Variant& buffer) {
    return i2(jbx::dispidGetConfigDescriptor, {Variant::byRef(&buffer)}, "GetConfigDescriptor");
}
int16_t DeviceControl::GetEndPointDescriptor(Variant& buffer, int16_t endPoint) {
    return i2(jbx::dispidGetEndPointDescriptor, {Variant::byRef(&buffer), Variant::i2(endPoint)},
              "GetEndPointDescriptor");
}
void DeviceControl::ClearVariant(Variant& variant) {
    invoke(jbx::dispidClearVariant, {Variant::byRef(&variant)}, InvokeKind::Method, "ClearVariant");
}
int16_t DeviceControl::ConvertImage(const std::string& source, const std::string& dest, int16_t mirror) {
    return i2(jbx::dispidConvertImage, {Variant::bstr(source), Variant::bstr(dest), Variant::i2(mirror)}, "ConvertImage");
}
bool DeviceControl::IsDeviceAttached() {
    const Variant v = invoke(jbx::dispidIsDeviceAttached, {}, InvokeKind::Method, "IsDeviceAttached");
    return v.vt() == VT_BOOL && v.boolVal() != 0;
}
int32_t DeviceControl::GetActivexRev() {
    const Variant v = invoke(jbx::dispidGetActivexRev, {}, InvokeKind::Method, "GetActivexRev");
    Variant out;
    if (FAILED(VariantChangeType(&out, &v, 0, VT_I4))) throw ControlCallError("GetActivexRev", DISP_E_TYPEMISMATCH);
    return out.lVal();
}
int32_t DeviceControl::GetDriverRev() {
    const Variant v = invoke(jbx::dispidGetDriverRev, {}, InvokeKind::Method, "GetDriverRev");
    Variant out;
    if (FAILED(VariantChangeType(&out, &v, 0, VT_I4))) throw ControlCallError("GetDriverRev", DISP_E_TYPEMISMATCH);
    return out.lVal();
}
std::string DeviceControl::GetRevision() {
    const Variant v = invoke(jbx::dispidGetRevision, {}, InvokeKind::Method, "GetRevision");
    return v.vt() == VT_BSTR ? v.bstrVal().utf8() : std::string();
}
void DeviceControl::AboutBox() { invoke(jbx::dispidAboutBox, {}, InvokeKind::Method, "AboutBox"); }

std::string DeviceControl::appPath() {
    const Variant v = invoke(jbx::dispidAppPath, {}, InvokeKind::PropertyGet, "AppPath");
    return v.vt() == VT_BSTR ? v.bstrVal().utf8() : std::string();
}
void DeviceControl::setAppPath(const std::string& path) {
    invoke(jbx::dispidAppPath, {Variant::bstr(path)}, InvokeKind::PropertyPut, "AppPath");
}

std::optional<uint16_t> descriptorElement(const Variant& array, int index) {
    SafeArray* a = array.arrayOrNull();
    if (!a || a->vt != VT_VARIANT) return std::nullopt;
    int32_t lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(a, 1, &lower)) || FAILED(SafeArrayGetUBound(a, 1, &upper))) return std::nullopt;
    const int32_t at = lower + index;
    if (index < 0 || at > upper) return std::nullopt;
    Variant element;
    if (FAILED(SafeArrayGetElement(a, &at, &element))) return std::nullopt;
    Variant wide;
    if (FAILED(VariantChangeType(&wide, &element, 0, VT_I4))) return std::nullopt;
    return static_cast<uint16_t>(wide.lVal() & 0xFFFF);
}

}  // namespace program
