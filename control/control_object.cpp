// The control object: construction, reference counting, persistence, drawing, the message gate, the
// small members and dispatch by DISPID.
#include <QPainter>
#include <QRect>

#include <filesystem>
#include <array>
#include <new>

#include "automation_error.h"
#include "dialogs/about.h"
#include "firmware/firmware.h"
#include "identity.h"
#include "members.h"
#include "jbx_ctrl.h"
#include "picture/frame_images.h"
#include "ui/messagebox.h"
#include "usbchoice/usbchoice.h"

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
    usbchoice::install();  // the board is reached through the transport the settings choose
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
    else if (iid == IID_ISpecifyPropertyPages)
        *object = static_cast<ISpecifyPropertyPages*>(this);
    else if (iid == IID_IOleObject)
        *object = static_cast<IOleObject*>(this);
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

// ---- the framework's hooks ----

HRESULT CJBX4700CtrlCtrl::GetPages(std::vector<Guid>* pages) {
    if (!pages) return E_POINTER;
    *pages = {CLSID_JBX4700CtrlPropPage};  // the one page
    return S_OK;
}

// String 1 in every form, as the framework answers from the control's type-name resource.
HRESULT CJBX4700CtrlCtrl::GetUserType(uint32_t, std::string* userType) {
    if (!userType) return E_POINTER;
    *userType = IDS_JBX4700CTRL;
    return S_OK;
}

// The status the class registers, for every aspect.
HRESULT CJBX4700CtrlCtrl::GetMiscStatus(uint32_t, uint32_t* status) {
    if (!status) return E_POINTER;
    *status = kMiscStatus;
    return S_OK;
}

// ---- the message gate ----

int CJBX4700CtrlCtrl::ShowMessage(const std::string& text, uint32_t style, unsigned helpContext) {
    if (!AllowMessageBoxes) return 0;  // callers take 0 as a refusal
    return ui::MessageBox(text, kModuleName, style, helpContext);
}

// ---- small members ----

// Clearing leaves an array that someone holds locked alone (DISP_E_ARRAYISLOCKED); the member, which
// returns nothing, passes nothing on.
void CJBX4700CtrlCtrl::ClearVariant(Variant& PVariant) { VariantClear(&PVariant.deref()); }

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

    // A property takes no arguments to get and its value to put; a method takes its parameters.
    MemberCall call = member->call;
    std::span<const ParamDesc> params = member->params;
    const ParamDesc putValue{"value", member->result};
    if (kind == InvokeKind::PropertyPut) {
        if (!member->isProperty()) return DISP_E_MEMBERNOTFOUND;
        call = member->put;
        params = {&putValue, 1};
    }
    if (args.size() != params.size()) return DISP_E_BADPARAMCOUNT;

    // Plain arguments are coerced up front; by-reference ones go to the member as they came.
    std::array<Variant, kMaxMemberParams> coerced;
    for (size_t i = 0; i < params.size(); ++i) {
        VARTYPE vt = params[i].vt;
        if (vt == (VT_BYREF | VT_VARIANT)) continue;
        HRESULT h = coerce(args, i, vt, &coerced[i], argErr);
        if (FAILED(h)) return h;
    }

    Variant out;
    try {
        out = call(*this, MemberArgs(args, coerced));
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
