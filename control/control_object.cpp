// The control object: construction, reference counting, persistence, drawing, the message gate, the
// small members and dispatch by DISPID.
#include <QPainter>
#include <QRect>

#include <filesystem>
#include <new>

#include "automation_error.h"
#include "dialogs/about.h"
#include "firmware/firmware.h"
#include "identity.h"
#include "jbx_ctrl.h"
#include "picture/frame_images.h"
#include "ui/messagebox.h"

namespace jbx {

using namespace automation;

ModuleCounter& moduleCounter() {
    static ModuleCounter counter;
    return counter;
}

namespace {

// The process's current directory, as the system reports it (no separator appended).
Bstr currentDirectory() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    return Bstr::fromUtf8(ec ? std::string() : dir.string());
}

}  // namespace

CJBX4700CtrlCtrl::CJBX4700CtrlCtrl() : AppPath(currentDirectory()) {
    images_ = std::make_unique<FrameImages>(PictureContext{
        FrameBuffer.data(), &AppPath.text(),
        [this](const std::string& text, uint32_t style) { return ShowMessage(text, style); }});
    firmware_ = std::make_unique<FirmwareMembers>(*this);
    moduleCounter().lock();
}

CJBX4700CtrlCtrl::~CJBX4700CtrlCtrl() {
    CloseDevice();
    images_.reset();  // destroys the image buffers that remain
    moduleCounter().unlock();
}

HRESULT CJBX4700CtrlCtrl::create(IUnknown* outer, const Guid& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CJBX4700CtrlCtrl* ctrl = new (std::nothrow) CJBX4700CtrlCtrl();
    if (!ctrl) return E_OUTOFMEMORY;
    HRESULT h = ctrl->QueryInterface(iid, object);
    ctrl->Release();
    return h;
}

HRESULT CJBX4700CtrlCtrl::QueryInterface(const Guid& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DJBX4700Ctrl)
        *object = static_cast<IDispatch*>(this);
    else if (iid == IID_IPersistPropertyBag)
        *object = static_cast<IPersistPropertyBag*>(this);
    else if (iid == IID_IViewObject)
        *object = static_cast<IViewObject*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

uint32_t CJBX4700CtrlCtrl::AddRef() { return ++refs_; }

uint32_t CJBX4700CtrlCtrl::Release() {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

// ---- persistence: only the control's version is exchanged ----

HRESULT CJBX4700CtrlCtrl::GetClassID(Guid* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_JBX4700Ctrl;
    return S_OK;
}

HRESULT CJBX4700CtrlCtrl::InitNew() {
    OnResetState();
    return S_OK;
}

HRESULT CJBX4700CtrlCtrl::Load(IPropertyBag* bag) {
    if (!bag) return E_POINTER;
    DoPropExchange(bag, true);
    return S_OK;
}

HRESULT CJBX4700CtrlCtrl::Save(IPropertyBag* bag, bool, bool) {
    if (!bag) return E_POINTER;
    DoPropExchange(bag, false);
    return S_OK;
}

void CJBX4700CtrlCtrl::DoPropExchange(IPropertyBag* bag, bool loading) {
    // The version, major in the high half, is all the control keeps with the host's form.
    const int32_t version = (kTypeLibMajor << 16) | kTypeLibMinor;
    if (loading) {
        Variant stored;
        bag->Read("_Version", &stored);  // an older or missing version changes nothing here
    } else {
        bag->Write("_Version", Variant::i4(version));
    }
}

void CJBX4700CtrlCtrl::OnResetState() {}

HRESULT CJBX4700CtrlCtrl::Draw(QPainter* painter, int x, int y, int width, int height) {
    if (!painter) return E_POINTER;
    OnDraw(*painter, QRect(x, y, width, height));
    return S_OK;
}

void CJBX4700CtrlCtrl::OnDraw(QPainter& painter, const QRect& bounds) {
    painter.save();
    painter.fillRect(bounds, Qt::white);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::black);
    painter.drawEllipse(bounds);
    painter.restore();
}

// ---- the message gate ----

int CJBX4700CtrlCtrl::ShowMessage(const std::string& text, uint32_t style, unsigned helpContext) {
    if (!AllowMessageBoxes) return 0;  // callers take 0 as a refusal
    return ui::MessageBox(text, kModuleName, style, helpContext);
}

// ---- small members ----

void CJBX4700CtrlCtrl::ClearVariant(Variant& PVariant) { PVariant.deref().clear(); }

int32_t CJBX4700CtrlCtrl::GetActivexRev() { return (kTypeLibMajor << 16) | kTypeLibMinor; }

void CJBX4700CtrlCtrl::AboutBox() { ShowAboutDialog(); }

// ---- type information and names ----

HRESULT CJBX4700CtrlCtrl::GetTypeInfoCount(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CJBX4700CtrlCtrl::GetTypeInfo(uint32_t index, LCID, TypeInfo* info) {
    if (!info) return E_POINTER;
    if (index != 0) return DISP_E_BADINDEX;
    info->library = &typeLibrary();
    info->iface = typeLibrary().findInterface(DIID_DJBX4700Ctrl);
    return S_OK;
}

HRESULT CJBX4700CtrlCtrl::GetIDsOfNames(const std::string* names, uint32_t count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Both names of DISPID 1 resolve, and so does the test-pattern member that the type library omits.
    const MemberInfo* member = nullptr;
    for (const auto& e : dispatchTable())
        if (namesEqual(names[0], e.name) || namesEqual(names[0], e.typeLibName)) member = &e;
    HRESULT result = S_OK;
    ids[0] = member ? member->dispid : DISPID_UNKNOWN;
    if (!member) result = DISP_E_UNKNOWNNAME;
    for (uint32_t i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (member)
            for (size_t p = 0; p < member->params.size(); ++p)
                if (namesEqual(names[i], member->params[p].name)) ids[i] = static_cast<DISPID>(p);
        if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

// ---- dispatch ----

namespace {

// Coerces argument i to the parameter's plain type; references are followed.
HRESULT coerce(std::span<Variant> args, size_t i, VARTYPE vt, Variant* out, uint32_t* argErr) {
    HRESULT h = VariantChangeType(out, &args[i], 0, vt);
    if (FAILED(h) && argErr) *argErr = static_cast<uint32_t>(i);
    return h;
}

}  // namespace

HRESULT CJBX4700CtrlCtrl::Invoke(DISPID id, InvokeKind kind, std::span<Variant> args, Variant* result,
                                 ExcepInfo* excep, uint32_t* argErr) {
    const MemberInfo* member = findMember(id);
    if (!member) return DISP_E_MEMBERNOTFOUND;

    if (member->isProperty) {
        if (kind == InvokeKind::PropertyPut) {
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            Variant v;
            HRESULT h = coerce(args, 0, member->result, &v, argErr);
            if (FAILED(h)) return h;
            if (id == dispidAllowMessageBoxes)
                SetAllowMessageBoxes(v.boolVal() != VARIANT_FALSE);
            else
                SetAppPath(v.bstrVal());
            return S_OK;
        }
        if (!args.empty()) return DISP_E_BADPARAMCOUNT;
        if (result)
            *result = id == dispidAllowMessageBoxes ? Variant::boolean(GetAllowMessageBoxes())
                                                    : Variant::bstr(GetAppPath());
        return S_OK;
    }

    if (kind == InvokeKind::PropertyPut) return DISP_E_MEMBERNOTFOUND;
    if (args.size() != member->params.size()) return DISP_E_BADPARAMCOUNT;

    // Plain arguments are coerced up front; by-reference ones go to the member as they came.
    Variant plain[3];
    for (size_t i = 0; i < member->params.size(); ++i) {
        VARTYPE vt = member->params[i].vt;
        if (vt == (VT_BYREF | VT_VARIANT)) continue;
        HRESULT h = coerce(args, i, vt, &plain[i], argErr);
        if (FAILED(h)) return h;
    }
    auto i2 = [&](size_t i) { return plain[i].iVal(); };
    auto text = [&](size_t i) -> const Bstr& { return plain[i].bstrVal(); };

    Variant out;
    try {
        switch (static_cast<DispId>(id)) {
        case dispidLoadBlock: out = Variant::i2(LoadBlock(i2(0))); break;
        case dispidReset: out = Variant::i2(Reset(i2(0))); break;
        case dispidClear: out = Variant::i2(Clear(i2(0))); break;
        case dispidClearAndReset: out = Variant::i2(ClearAndReset(i2(0))); break;
        case dispidLoadAndReset: out = Variant::i2(LoadAndReset(i2(0))); break;
        case dispidEnableParallel: out = Variant::i2(EnableParallel(i2(0))); break;
        case dispidReboot: out = Variant::i2(Reboot()); break;
        case dispidGetDevice: out = Variant::i2(GetDevice()); break;
        case dispidFloatMirrors: out = Variant::i2(FloatMirrors()); break;
        case dispidGetUSBStatus: out = Variant::i2(GetUSBStatus(i2(0), i2(1))); break;
        case dispidGetVendorStatus: out = Variant::i2(GetVendorStatus()); break;
        case dispidGetDeviceDescriptor: out = Variant::i2(GetDeviceDescriptor(args[0])); break;
        case dispidGetEndPointDescriptor: out = Variant::i2(GetEndPointDescriptor(args[0], i2(1))); break;
        case dispidGetConfigDescriptor: out = Variant::i2(GetConfigDescriptor(args[0])); break;
        case dispidDownloadCode: out = Variant::i2(firmware().DownloadCode(text(0))); break;
        case dispidImageToBlocks: out = Variant::i2(images().ImageToBlocks(text(0), i2(1))); break;
        case dispidGetRevision: out = Variant::bstr(GetRevision()); break;
        case dispidConvertImage: out = Variant::i2(images().ConvertImage(text(0), text(1), i2(2))); break;
        case dispidLoadFrame: out = Variant::i2(LoadFrame()); break;
        case dispidGetSpeedMode: out = Variant::i2(GetSpeedMode()); break;
        case dispidLoadResetFrame: out = Variant::i2(LoadResetFrame()); break;
        case dispidLoadFrameBuffer: out = Variant::i2(LoadFrameBuffer(args[0])); break;
        case dispidGetFirmwareRev: out = Variant::i2(GetFirmwareRev()); break;
        case dispidClearVariant: ClearVariant(args[0]); break;
        case dispidResetPipe: out = Variant::i2(ResetPipe(i2(0))); break;
        case dispidAbortPipe: out = Variant::i2(AbortPipe(i2(0))); break;
        case dispidIsDeviceAttached: out = Variant::boolean(IsDeviceAttached()); break;
        case dispidGetActivexRev: out = Variant::i4(GetActivexRev()); break;
        case dispidGetDriverRev: out = Variant::i4(GetDriverRev()); break;
        case dispidVerifyFirmware: out = Variant::i2(firmware().VerifyFirmware(text(0))); break;
        case dispidGetOtherConfigDescriptor: out = Variant::i2(GetOtherConfigDescriptor(args[0])); break;
        case dispidSetEEPromAddress: out = Variant::i2(SetEEPromAddress(i2(0))); break;
        case dispidGetEEPromAddress: out = Variant::i2(GetEEPromAddress()); break;
        case dispidLoadTestPattern: out = Variant::i2(LoadTestPattern(i2(0))); break;
        case dispidGetHardwareRev: out = Variant::i2(GetHardwareRev()); break;
        case dispidGetConfiguration: out = Variant::i2(GetConfiguration()); break;
        case dispidSetConfiguration: out = Variant::i2(SetConfiguration(i2(0))); break;
        case dispidSetHardwareRev: out = Variant::i2(SetHardwareRev(i2(0), text(1))); break;
        case dispidLoadImageFileToBuffer:
            out = Variant::i2(images().LoadImageFileToBuffer(text(0), args[1], i2(2)));
            break;
        case dispidGetDeviceMulti: out = Variant::i2(GetDeviceMulti(i2(0))); break;
        case dispidCreateMemBuf: out = Variant::i2(images().CreateMemBuf()); break;
        case dispidLoadImageFileToMemBuf:
            out = Variant::i2(images().LoadImageFileToMemBuf(text(0), i2(1), i2(2)));
            break;
        case dispidDeleteMemBuf: out = Variant::i2(images().DeleteMemBuf()); break;
        case dispidLoadFrameBufferFromMemBuf: out = Variant::i2(images().LoadFrameBufferFromMemBuf(i2(0))); break;
        case dispidAboutBox: AboutBox(); break;
        case dispidAllowMessageBoxes:
        case dispidAppPath: return DISP_E_MEMBERNOTFOUND;  // handled above
        }
    } catch (const AutomationError& e) {
        if (excep) {
            excep->source = kControlProgId;
            excep->description = e.what();
            excep->scode = e.code();
        }
        return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        // Nothing crosses the dispatch boundary as an exception; whatever escapes a member is an error.
        if (excep) {
            excep->source = kControlProgId;
            excep->description = e.what();
            excep->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
    }
    if (result) *result = std::move(out);
    return S_OK;
}

}  // namespace jbx
