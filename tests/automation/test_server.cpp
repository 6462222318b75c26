// A tiny in-process server for the tests: one class, TestCounter, with a property, a method that
// fills a byte array passed by reference and one that shows a message box.
#include <new>

#include "ui/messagebox.h"

#include "automation/registry.h"
#include "automation/server.h"
#include "test_server_ids.h"

using namespace automation;

namespace {

// The module's one count of what keeps it loaded. Each TestCounter raises it while alive, the
// class factory is given it, and DllCanUnloadNow reads it. Being a local static, it is built on
// first use.
ModuleCounter& counter() {
    static ModuleCounter c;
    return c;
}

// The one description behind type information, name lookup and registration. It is built on the
// first call and lives as long as the module, so pointers into it stay valid that long.
const TypeLibDesc& library() {
    static const TypeLibDesc lib = [] {
        TypeLibDesc l;
        l.libid = testserver::kLibId;
        l.name = "JbxTestServerLib";
        // The registration below repeats this version as the text "2.1"; the two must be changed
        // together.
        l.majorVersion = 2;
        l.minorVersion = 1;
        l.helpString = "Test server type library";
        InterfaceDesc i;
        i.iid = testserver::kIid;
        i.name = "_DTestCounter";
        i.helpString = "Dispatch interface of TestCounter";
        // The link between name and number is made here: GetIDsOfNames searches this description,
        // and Invoke compares against the same constants.
        i.properties.push_back({testserver::kDispidValue, "Value", VT_I4, "The counter's value"});
        // Buffer is a reference to a Variant because the method may put a new array into the
        // caller's variable. Byte is declared wider than a byte; Invoke narrows it and reports a
        // value that does not fit.
        i.methods.push_back({testserver::kDispidFill,
                             "Fill",
                             {{"Buffer", VT_BYREF | VT_VARIANT}, {"Byte", VT_I2}},
                             VT_I4,
                             "Fills the byte array in Buffer (4 bytes when empty); returns its length"});
        i.methods.push_back({testserver::kDispidAsk,
                             "Ask",
                             {{"Text", VT_BSTR}, {"Style", VT_I4}},
                             VT_I4,
                             "Shows Text in a message box of that style; returns the button chosen"});
        // GetTypeInfo and GetIDsOfNames take interfaces[0], so this interface must stay the first.
        l.interfaces.push_back(i);
        l.coclasses.push_back({testserver::kClsid, "TestCounter", "Test counter", testserver::kIid, {}});
        return l;
    }();
    return lib;
}

// Objects are made by create and end in Release; the private constructor and destructor keep out
// stack objects and a direct delete. The reference count is atomic, the value is a plain integer.
class TestCounter final : public IDispatch {
public:
    static HRESULT create(IUnknown* outer, const Guid& iid, void** object) {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* o = new (std::nothrow) TestCounter;
        if (!o) return E_OUTOFMEMORY;
        // A new object starts with one reference, held here. On success QueryInterface makes it
        // two and the Release below leaves the caller's one; on failure that same Release brings
        // it to zero and destroys the object.
        HRESULT h = o->QueryInterface(iid, object);
        o->Release();
        return h;
    }

    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (!object) return E_POINTER;
        // The three identifiers get the same pointer, so comparing IUnknown pointers identifies
        // the object.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == testserver::kIid) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The result of the decrement is kept in a local, because refs_ no longer exists once the
        // object has deleted itself.
        uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t index, LCID, TypeInfo* info) override {
        if (index != 0) return DISP_E_BADINDEX;
        // Borrowed pointers into the static description: the receiver must not free them or use
        // them after the module is unloaded.
        info->library = &library();
        info->iface = &library().interfaces[0];
        return S_OK;
    }
    HRESULT GetIDsOfNames(const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        return lookupNames(library().interfaces[0], names, count, ids);
    }
    // Each member checks the kind of call, then the argument count, then the argument types.
    // Arguments arrive in the order written, args[0] first, unlike the reversed array of the
    // platform's Invoke. argErr counts from zero and, like result, may be null.
    HRESULT Invoke(DISPID id, InvokeKind kind, std::span<Variant> args, Variant* result, ExcepInfo*,
                   uint32_t* argErr) override {
        if (id == testserver::kDispidValue) {
            if (kind == InvokeKind::PropertyPut) {
                if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
                // Converting into a separate Variant leaves value_ untouched on failure: "12"
                // stores 12, while "x" returns the error with argument 0 marked.
                Variant v;
                HRESULT h = VariantChangeType(&v, &args[0], 0, VT_I4);
                if (FAILED(h)) {
                    if (argErr) *argErr = 0;
                    return h;
                }
                value_ = v.lVal();
                return S_OK;
            }
            // Any kind other than a put reads the value, so Value() works like Value, while
            // Value(1) ends here with a wrong count.
            if (!args.empty()) return DISP_E_BADPARAMCOUNT;
            if (result) *result = Variant::i4(value_);
            return S_OK;
        }
        if (id == testserver::kDispidFill) {
            if (kind == InvokeKind::PropertyPut) return DISP_E_MEMBERNOTFOUND;
            if (args.size() != 2) return DISP_E_BADPARAMCOUNT;
            // The byte is converted before the buffer is looked at, so Fill(&b, 256) fails with an
            // overflow and b stays empty.
            Variant byte;
            HRESULT h = VariantChangeType(&byte, &args[1], 0, VT_UI1);
            if (FAILED(h)) {
                if (argErr) *argErr = 1;
                return h;
            }
            if (result) *result = Variant::i4(fill(args[0], byte.bVal()));
            return S_OK;
        }
        if (id == testserver::kDispidAsk) {
            if (kind == InvokeKind::PropertyPut) return DISP_E_MEMBERNOTFOUND;
            if (args.size() != 2) return DISP_E_BADPARAMCOUNT;
            Variant text, style;
            HRESULT h = VariantChangeType(&text, &args[0], 0, VT_BSTR);
            // The style is converted only if the text was, so h holds the first failure.
            if (SUCCEEDED(h)) h = VariantChangeType(&style, &args[1], 0, VT_I4);
            if (FAILED(h)) return h;
            // The button number is passed on as it comes: a box of style 4 gives 6 for Yes and 7
            // for No.
            const int answer = ui::MessageBox(text.bstrVal().utf8(), "Test counter", static_cast<uint32_t>(style.lVal()));
            if (result) *result = Variant::i4(answer);
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    ~TestCounter() { counter().unlock(); }
    // Paired with the destructor, so the module cannot report itself unloadable while an object
    // lives.
    TestCounter() { counter().lock(); }

    // A wrong kind of buffer is answered with 0, never touched.
    static int32_t fill(Variant& buffer, uint8_t byte) {
        // Follows a reference to the caller's own variable; an array stored in target is therefore
        // seen by the caller after the call.
        Variant& target = buffer.deref();
        if (target.isEmpty()) target = Variant::array(SafeArrayCreateVector(VT_UI1, 0, 4));
        SafeArray* a = target.arrayOrNull();
        VARTYPE vt = VT_EMPTY;
        // The loop below writes one byte per element, which is right only for the two one-byte
        // types; wider elements would be filled in part.
        if (!a || FAILED(SafeArrayGetVartype(a, &vt)) || (vt != VT_UI1 && vt != VT_I1)) return 0;
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(a, &data))) return 0;
        // cElements counts the elements of all dimensions together, so one flat loop fills arrays
        // of any shape.
        for (uint32_t i = 0; i < a->cElements; ++i) static_cast<uint8_t*>(data)[i] = byte;
        // Releases the lock taken by SafeArrayAccessData; an array left locked could not be
        // destroyed by its owner.
        SafeArrayUnaccessData(a);
        return static_cast<int32_t>(a->cElements);
    }

    std::atomic<uint32_t> refs_{1};
    int32_t value_ = 0;
};

// Finds the path from the address of a function in this module, so the registration names the file
// that was actually loaded.
std::string thisModule() { return modulePathOf(reinterpret_cast<const void*>(&thisModule)); }

}  // namespace

// C linkage keeps the plain names that a lookup by name needs, and the attribute exports them even
// in a build that hides symbols by default.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** object) {
    if (!clsid || !iid || !object) return E_POINTER;
    *object = nullptr;
    // The freeing call comes before getClassObject, when this request has added nothing to the
    // count yet. With no other object alive, DllCanUnloadNow would answer S_OK while the module is
    // still executing this function.
    if (*clsid == testserver::kClsidFreeing)
        CoFreeUnusedLibraries();
    else if (*clsid != testserver::kClsid)
        return CLASS_E_CLASSNOTAVAILABLE;
    return getClassObject<TestCounter>(counter(), *iid, object);
}

TEST_EXPORT HRESULT DllCanUnloadNow() { return counter().count() == 0 ? S_OK : S_FALSE; }

TEST_EXPORT HRESULT DllRegisterServer() {
    const std::string module = thisModule();
    // The type library goes first, so a registry that cannot be written is reported as
    // SELFREG_E_TYPELIB and the class is not attempted.
    if (FAILED(RegisterTypeLib(library(), module))) return SELFREG_E_TYPELIB;
    ClassRegistration r;
    r.clsid = testserver::kClsid;
    r.progId = testserver::kProgId;
    r.typeName = "Test counter";
    r.modulePath = module;
    r.threadingModel = "Apartment";
    r.typeLib = testserver::kLibId;
    r.typeLibVersion = "2.1";
    if (FAILED(RegisterClass(r))) return SELFREG_E_CLASS;
    return S_OK;
}

TEST_EXPORT HRESULT DllUnregisterServer() {
    // A failure here returns before the class entry is touched.
    if (FAILED(UnRegisterTypeLib(testserver::kLibId, 0, 0, 0))) return SELFREG_E_TYPELIB;
    if (FAILED(UnregisterClass(testserver::kClsid, testserver::kProgId))) return SELFREG_E_CLASS;
    return S_OK;
}

// Not one of the four exports: the export list must keep it out of reach.
extern "C" __attribute__((visibility("default"))) int jbxTestServerHiddenHelper() { return 42; }
