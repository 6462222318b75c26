// Feeds arbitrary text to the call parser of jbx-dispcall as one argument of the command, then runs what
// it accepts in a session against an object that answers every call with its first argument. A call is
// either accepted with its trimmed text or refused with a reason; neither may crash.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "call_script.h"

using namespace automation;

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "call parser: %s\n", what);
        std::abort();
    }
}

// Knows every name (as DISPID 1) and answers with a copy of the first argument; fills a by-reference
// first argument with a small byte array, as the descriptor members do.
class EchoObject final : public IDispatch {
public:
    HRESULT QueryInterface(const Guid&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, TypeInfo*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        for (uint32_t i = 0; i < count; ++i) ids[i] = names[i].size() % 2 ? 1 : DISPID_UNKNOWN;
        return ids[0] == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, InvokeKind, std::span<Variant> args, Variant* result, ExcepInfo*, uint32_t*) override {
        if (args.empty()) return S_OK;
        if (result) *result = args[0];
        if (args[0].vt() == (VT_BYREF | VT_VARIANT) && args[0].deref().isEmpty())
            args[0].deref() = Variant::array(SafeArrayCreateVector(VT_VARIANT, 0, 3));
        return S_OK;
    }
};

// Byte arrays of the size the real command would make are beyond this run's memory.
bool small(const dispcall::Call& call) {
    for (const auto& a : call.args) {
        if (a.kind == dispcall::Arg::Kind::Bytes && a.integer > (1 << 20)) return false;
        for (const auto& init : a.init)
            if (init.kind == dispcall::Arg::Kind::Bytes && init.integer > (1 << 20)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto call = dispcall::parseCall(text, &error);
    if (!call) {
        check(!error.empty(), "a call refused without a reason");
        return 0;
    }
    check(error.empty(), "an accepted call with a reason to refuse it");
    check(!call->text.empty() && text.find(call->text) != std::string::npos, "the call's text is not the input's");
    if (!small(*call)) return 0;
    EchoObject object;
    dispcall::Session session(&object);
    std::ostringstream out;
    session.run(*call, out);  // twice: the variables the first run made are used again
    session.run(*call, out);
    check(!out.str().empty(), "a call printed nothing");
    return 0;
}
