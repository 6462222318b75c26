// The device control reached through its dispatch interface.
#include "core/device_control.h"

#include "automation/registry.h"

namespace program {

using namespace automation;

// Asks for the control's dispatch interface and hands the reference to a new DeviceControl. On
// failure the result is null and error, if given, gets the reason; on success error is not
// touched.
std::unique_ptr<DeviceControl> DeviceControl::create(std::string* error) {
    ComPtr<IDispatch> object;
    const HRESULT h = CoCreateInstance(jbx::CLSID_JBX4700Ctrl, nullptr, IID_IDispatch, object.putVoid());
    // A success code with an empty pointer counts as a failure too, so a control made here has an
    // object to call.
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

// Counts the calls made by these four ids. invoke runs it before the call, so a refused one is
// counted as well; LoadImageFileToBuffer is not among them.
void DeviceControl::noteCall(DISPID id) {
    switch (id) {
    case jbx::dispidImageToBlocks:
    case jbx::dispidConvertImage:
    case jbx::dispidLoadFrameBuffer:
    case jbx::dispidLoadFrameBufferFromMemBuf: ++frameBufferLoads_; break;
    default: break;
    }
}

// Keeps just the latest refusal. A later successful call does not clear it, so read the text only
// after a result that came back empty.
void DeviceControl::refused(const std::string& member, HRESULT hr) {
    lastRefusal_ = "The device control refused " + member + ": " + hresultName(hr);
}

// The member wrappers below all reach the control through here. nullopt means that the call failed
// and lastRefusal_ says why; a member that returns nothing still gives a Variant, so the two cases
// stay apart.
std::optional<Variant> DeviceControl::invoke(DISPID id, const char* member, std::vector<Variant> args, InvokeKind kind) {
    noteCall(id);
    Variant result;
    const HRESULT h = dispatchCall(object_.get(), id, kind, args, &result);
    if (FAILED(h)) {
        refused(member, h);
        return std::nullopt;
    }
    return result;
}

// Adds a conversion to the wanted type. When that fails the caller sees nullopt as for a refused
// call, although the control has already run the member.
std::optional<Variant> DeviceControl::invokeAs(VARTYPE type, DISPID id, const char* member, std::vector<Variant> args,
                                               InvokeKind kind) {
    const auto result = invoke(id, member, std::move(args), kind);
    if (!result) return std::nullopt;
    Variant converted;
    if (const HRESULT h = VariantChangeType(&converted, &*result, 0, type); FAILED(h)) {
        refused(member, h);
        return std::nullopt;
    }
    return converted;
}

// Finds the id at run time. A name the control does not know is refused before anything is called;
// a known one goes through invoke and is counted and reported like the others.
std::optional<Variant> DeviceControl::invokeByName(const std::string& name, std::vector<Variant> args) {
    DISPID id = DISPID_UNKNOWN;
    if (const HRESULT h = dispatchLookup(object_.get(), name, &id); FAILED(h)) {
        refused(name, h);
        return std::nullopt;
    }
    return invoke(id, name.c_str(), std::move(args));
}

FrameImage NewFrameImage() { return Variant::array(SafeArrayCreateVector(VT_UI1, 0, FrameImageSize)); }

// The number is the control's own answer and is not judged here; nullopt means that no usable
// answer came.
std::optional<int16_t> DeviceControl::i2(DISPID id, const char* member, std::vector<Variant> args) {
    const auto v = invokeAs(VT_I2, id, member, std::move(args));
    if (!v) return std::nullopt;
    return v->iVal();
}

std::optional<int32_t> DeviceControl::i4(DISPID id, const char* member) {
    const auto v = invokeAs(VT_I4, id, member);
    if (!v) return std::nullopt;
    return v->lVal();
}

// Unlike i2 and i4 this converts nothing: a result that is not a string becomes an empty text,
// while nullopt is kept for a failed call.
std::optional<std::string> DeviceControl::text(DISPID id, const char* member, InvokeKind kind) {
    const auto v = invoke(id, member, {}, kind);
    if (!v) return std::nullopt;
    return v->vt() == VT_BSTR ? v->bstrVal().utf8() : std::string();
}

// ---- the script's members ----

std::optional<int16_t> DeviceControl::LoadBlock(int16_t block) {
    return i2(jbx::dispidLoadBlock, "LoadBlock", {Variant::i2(block)});
}
std::optional<int16_t> DeviceControl::LoadAndReset(int16_t block) {
    return i2(jbx::dispidLoadAndReset, "LoadAndReset", {Variant::i2(block)});
}
std::optional<int16_t> DeviceControl::Reset(int16_t block) { return i2(jbx::dispidReset, "Reset", {Variant::i2(block)}); }
std::optional<int16_t> DeviceControl::Clear(int16_t block) { return i2(jbx::dispidClear, "Clear", {Variant::i2(block)}); }
std::optional<int16_t> DeviceControl::ClearAndReset(int16_t block) {
    return i2(jbx::dispidClearAndReset, "ClearAndReset", {Variant::i2(block)});
}
std::optional<int16_t> DeviceControl::LoadFrame() { return i2(jbx::dispidLoadFrame, "LoadFrame"); }
std::optional<int16_t> DeviceControl::LoadResetFrame() { return i2(jbx::dispidLoadResetFrame, "LoadResetFrame"); }
std::optional<int16_t> DeviceControl::FloatMirrors() { return i2(jbx::dispidFloatMirrors, "FloatMirrors"); }
// The image goes by reference, so that the control works on the caller's array and not on a copy.
std::optional<int16_t> DeviceControl::LoadFrameBuffer(FrameImage& image) {
    return i2(jbx::dispidLoadFrameBuffer, "LoadFrameBuffer", {Variant::byRef(&image)});
}
std::optional<int16_t> DeviceControl::LoadImageFileToBuffer(const QString& fileName, FrameImage& image, bool mirror) {
    // A Boolean True is -1 as an integer, as the flag crosses the dispatch interface.
    return i2(jbx::dispidLoadImageFileToBuffer, "LoadImageFileToBuffer",
              {Variant::bstr(fileName.toStdString()), Variant::byRef(&image), Variant::i2(mirror ? -1 : 0)});
}

// Called by name, so a control without this member gives nullopt at the look-up. A call that fails
// gives nullopt too; lastRefusal_ carries the code of either.
std::optional<bool> DeviceControl::ExposeAndReset(int16_t mode, int16_t time) {
    const auto result = invokeByName("ExposeAndReset", {Variant::i2(mode), Variant::i2(time)});
    if (!result) return std::nullopt;  // the control offers no such member
    Variant b;
    // An empty or unconvertible answer counts as false, not as a refusal, so lastRefusal_ is not
    // set for it.
    if (result->isEmpty() || FAILED(VariantChangeType(&b, &*result, 0, VT_BOOL))) return false;
    return b.boolVal() != 0;
}

// ---- the board menu's and the dialogs' members ----

std::optional<int16_t> DeviceControl::GetDevice() { return i2(jbx::dispidGetDevice, "GetDevice"); }
std::optional<int16_t> DeviceControl::EnableParallel(int16_t enable) {
    return i2(jbx::dispidEnableParallel, "EnableParallel", {Variant::i2(enable)});
}
std::optional<int16_t> DeviceControl::GetSpeedMode() { return i2(jbx::dispidGetSpeedMode, "GetSpeedMode"); }
std::optional<int16_t> DeviceControl::Reboot() { return i2(jbx::dispidReboot, "Reboot"); }
std::optional<int16_t> DeviceControl::GetUSBStatus(int16_t statusType, int16_t index) {
    return i2(jbx::dispidGetUSBStatus, "GetUSBStatus", {Variant::i2(statusType), Variant::i2(index)});
}
std::optional<int16_t> DeviceControl::GetVendorStatus() { return i2(jbx::dispidGetVendorStatus, "GetVendorStatus"); }
std::optional<int16_t> DeviceControl::GetFirmwareRev() { return i2(jbx::dispidGetFirmwareRev, "GetFirmwareRev"); }
std::optional<int16_t> DeviceControl::GetHardwareRev() { return i2(jbx::dispidGetHardwareRev, "GetHardwareRev"); }
std::optional<int16_t> DeviceControl::GetEEPromAddress() { return i2(jbx::dispidGetEEPromAddress, "GetEEPromAddress"); }
std::optional<int16_t> DeviceControl::SetEEPromAddress(int16_t address) {
    return i2(jbx::dispidSetEEPromAddress, "SetEEPromAddress", {Variant::i2(address)});
}
std::optional<int16_t> DeviceControl::DownloadCode(const std::string& fileName) {
    return i2(jbx::dispidDownloadCode, "DownloadCode", {Variant::bstr(fileName)});
}
std::optional<int16_t> DeviceControl::VerifyFirmware(const std::string& fileName) {
    return i2(jbx::dispidVerifyFirmware, "VerifyFirmware", {Variant::bstr(fileName)});
}
// The buffer goes by reference for the control to fill; descriptorElement can read values from it
// if it comes back as an array of variants.
std::optional<int16_t> DeviceControl::GetDeviceDescriptor(Variant& buffer) {
    return i2(jbx::dispidGetDeviceDescriptor, "GetDeviceDescriptor", {Variant::byRef(&buffer)});
}
std::optional<int16_t> DeviceControl::GetConfigDescriptor(Variant& buffer) {
    return i2(jbx::dispidGetConfigDescriptor, "GetConfigDescriptor", {Variant::byRef(&buffer)});
}
std::optional<int16_t> DeviceControl::GetEndPointDescriptor(Variant& buffer, int16_t endPoint) {
    return i2(jbx::dispidGetEndPointDescriptor, "GetEndPointDescriptor", {Variant::byRef(&buffer), Variant::i2(endPoint)});
}
bool DeviceControl::ClearVariant(Variant& variant) {
    return invoke(jbx::dispidClearVariant, "ClearVariant", {Variant::byRef(&variant)}).has_value();
}
// mirror is passed on as given, where LoadImageFileToBuffer makes -1 or 0 of a bool. noteCall
// counts this call as a frame buffer load.
std::optional<int16_t> DeviceControl::ConvertImage(const std::string& source, const std::string& dest, int16_t mirror) {
    return i2(jbx::dispidConvertImage, "ConvertImage", {Variant::bstr(source), Variant::bstr(dest), Variant::i2(mirror)});
}
std::optional<bool> DeviceControl::IsDeviceAttached() {
    const auto v = invoke(jbx::dispidIsDeviceAttached, "IsDeviceAttached");
    if (!v) return std::nullopt;
    // No conversion is tried, so an answer of another type, such as the integer 1, gives false.
    return v->vt() == VT_BOOL && v->boolVal() != 0;
}
// Read as 32 bits, unlike the firmware and hardware revisions, so a value above 32,767 fits.
std::optional<int32_t> DeviceControl::GetActivexRev() { return i4(jbx::dispidGetActivexRev, "GetActivexRev"); }
std::optional<int32_t> DeviceControl::GetDriverRev() { return i4(jbx::dispidGetDriverRev, "GetDriverRev"); }
std::optional<std::string> DeviceControl::GetRevision() {
    return text(jbx::dispidGetRevision, "GetRevision", InvokeKind::Method);
}
// true says that the control accepted the call, nothing more.
bool DeviceControl::AboutBox() { return invoke(jbx::dispidAboutBox, "AboutBox").has_value(); }

std::optional<std::string> DeviceControl::appPath() { return text(jbx::dispidAppPath, "AppPath", InvokeKind::PropertyGet); }
// Uses the same id as appPath(); the kind of the call decides between reading and writing.
bool DeviceControl::setAppPath(const std::string& path) {
    return invoke(jbx::dispidAppPath, "AppPath", {Variant::bstr(path)}, InvokeKind::PropertyPut).has_value();
}

// Reads one value by a position counted from 0, whatever the array's lower bound: with bounds 1 to
// 9, index 0 reads element 1. nullopt covers a Variant without an array of variants, a position
// outside and a value that does not convert to a number.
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
    // Only the low 16 bits are kept, so a signed -1 comes out as 65,535 instead of being refused.
    return static_cast<uint16_t>(wide.lVal() & 0xFFFF);
}

}  // namespace program
