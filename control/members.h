// The control's members, each described once: its DISPID and names, its signature, and the call that
// serves it. Dispatch, name lookup and the type library are all read from this one table.
#pragma once

#include <span>
#include <vector>

#include "automation/dispatch.h"
#include "identity.h"

namespace jbx {

class CJBX4700CtrlCtrl;

// What a member's call receives: plain arguments already coerced to the parameter's type, and the
// by-reference ones as the host passed them.
class MemberArgs {
public:
    MemberArgs(std::span<automation::Variant> passed, std::span<automation::Variant> coerced)
        : passed_(passed), coerced_(coerced) {}
    int16_t i2(size_t i) const { return coerced_[i].iVal(); }
    bool boolean(size_t i) const { return coerced_[i].boolVal() != automation::VARIANT_FALSE; }
    const automation::Bstr& text(size_t i) const { return coerced_[i].bstrVal(); }
    automation::Variant& ref(size_t i) const { return passed_[i]; }

private:
    std::span<automation::Variant> passed_;
    std::span<automation::Variant> coerced_;
};

// No member takes more parameters than this.
inline constexpr size_t kMaxMemberParams = 3;

// Serves a call and gives its result (VT_EMPTY for none). Errors leave as AutomationError.
using MemberCall = automation::Variant (*)(CJBX4700CtrlCtrl& control, const MemberArgs& args);

struct MemberInfo {
    automation::DISPID dispid;
    const char* name;          // the name in the dispatch table
    const char* typeLibName;   // the name the type library gives it (differs only for DISPID 1)
    std::vector<automation::ParamDesc> params;
    automation::VARTYPE result;  // VT_EMPTY: none; a property's type
    MemberCall call;             // a method, or a property's get
    MemberCall put = nullptr;    // a property's put: its one argument, coerced to the property's type
    bool inTypeLib = true;

    bool isProperty() const { return put != nullptr; }
};

// All 47 entries, in DISPID order (DISPID -552 last).
const std::vector<MemberInfo>& dispatchTable();
const MemberInfo* findMember(automation::DISPID id);
// The type library built from the table: every entry but LoadTestPattern.
const automation::TypeLibDesc& typeLibrary();

}  // namespace jbx
