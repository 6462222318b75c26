// Variants and one-dimensional safe arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "automation/types.h"

namespace automation {

class Variant;
class IUnknown;
class IDispatch;

// An array with a lower bound and an element count per dimension, an element type and an access lock
// count, as automation hands arrays across an interface. Elements of VT_VARIANT arrays are Variants;
// VT_UI1 and VT_I1 arrays hold raw bytes; VT_I2, VT_I4, VT_BOOL and VT_BSTR arrays are also supported.
// The elements lie with the first dimension's index varying fastest, as the platform lays them out.
struct SafeArrayBound {
    uint32_t cElements = 0;
    int32_t lLbound = 0;
};

struct SafeArray {
    uint16_t cDims = 1;
    uint16_t fFeatures = 0;
    uint32_t cbElements = 0;
    uint32_t cLocks = 0;
    VARTYPE vt = VT_EMPTY;
    void* pvData = nullptr;
    uint32_t cElements = 0;  // the elements of all dimensions together
    int32_t lLbound = 0;     // the first dimension's lower bound
    std::vector<SafeArrayBound> bounds;  // one per dimension, the first dimension first
};

// Creation and destruction. Creation returns nullptr for an unsupported element type, for no dimension,
// for more than kSafeArrayMaxBytes of data, for an upper bound beyond the 32-bit range or when memory runs
// out. Destroy fails with DISP_E_ARRAYISLOCKED while the array is locked; destroying nullptr is no
// failure. A copy starts unlocked.
constexpr size_t kSafeArrayMaxBytes = size_t(1) << 30;
// `bounds` holds `dims` entries, the first dimension first.
SafeArray* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SafeArrayBound* bounds);
SafeArray* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t elements);
HRESULT SafeArrayDestroy(SafeArray* array);
HRESULT SafeArrayCopy(const SafeArray* source, SafeArray** copy);

// Locking: AccessData locks and hands out the data pointer; UnaccessData unlocks. Unlocking an array
// that holds no lock gives E_UNEXPECTED.
HRESULT SafeArrayLock(SafeArray* array);
HRESULT SafeArrayUnlock(SafeArray* array);
HRESULT SafeArrayAccessData(SafeArray* array, void** data);
HRESULT SafeArrayUnaccessData(SafeArray* array);

HRESULT SafeArrayGetLBound(const SafeArray* array, uint32_t dim, int32_t* lowerBound);
HRESULT SafeArrayGetUBound(const SafeArray* array, uint32_t dim, int32_t* upperBound);
HRESULT SafeArrayGetVartype(const SafeArray* array, VARTYPE* vt);
uint32_t SafeArrayGetDim(const SafeArray* array);
uint32_t SafeArrayGetElemsize(const SafeArray* array);

// Element access by index (lower bound counted in): `index` holds one index per dimension, the first
// dimension's first. For VT_VARIANT arrays `value` is a Variant*, for VT_BSTR a Bstr*, otherwise a pointer
// to the element's plain type.
HRESULT SafeArrayGetElement(const SafeArray* array, const int32_t* index, void* value);
HRESULT SafeArrayPutElement(SafeArray* array, const int32_t* index, const void* value);

// A tagged value. Copying copies deeply (arrays are duplicated, interfaces add a reference);
// destruction clears. By-reference kinds (VT_BYREF | ...) point at storage owned by the caller and
// are never freed by the variant. Destruction, assignment and clear() free an owned array even while it
// is locked (the owner is going away); VariantClear, and VariantCopy and VariantChangeType into such a
// variant, refuse that with DISP_E_ARRAYISLOCKED.
class Variant {
public:
    Variant() = default;
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    // Typed construction.
    static Variant i2(int16_t v);
    static Variant i4(int32_t v);
    static Variant ui1(uint8_t v);
    static Variant i1(int8_t v);
    static Variant boolean(bool v);
    static Variant bstr(Bstr v);
    static Variant bstr(std::string_view utf8) { return bstr(Bstr::fromUtf8(utf8)); }
    static Variant error(HRESULT code);
    static Variant dispatch(IDispatch* object);  // adds a reference
    // Takes ownership of the array; vt is VT_ARRAY | its element type (nullptr gives an empty variant).
    static Variant array(SafeArray* owned);
    static Variant byRef(Variant* target);         // VT_BYREF | VT_VARIANT
    // VT_BYREF | VT_ARRAY | element type: that of *target, else `elementVt`, else VT_VARIANT.
    static Variant byRefArray(SafeArray** target, VARTYPE elementVt = VT_EMPTY);
    static Variant byRefI2(int16_t* target);
    static Variant byRefI4(int32_t* target);
    static Variant byRefBstr(Bstr* target);

    VARTYPE vt() const { return vt_; }
    bool isEmpty() const { return vt_ == VT_EMPTY; }

    // Raw access to the stored value; valid only for the matching vt.
    int16_t iVal() const { return u_.iVal; }
    int32_t lVal() const { return u_.lVal; }
    uint8_t bVal() const { return u_.bVal; }
    int8_t cVal() const { return u_.cVal; }
    VARIANT_BOOL boolVal() const { return u_.boolVal; }
    HRESULT scode() const { return u_.scode; }
    const Bstr& bstrVal() const { return *u_.bstrVal; }
    SafeArray* parray() const { return u_.parray; }
    IDispatch* pdispVal() const { return u_.pdispVal; }
    Variant* pvarVal() const { return u_.pvarVal; }
    SafeArray** pparray() const { return u_.pparray; }
    int16_t* piVal() const { return u_.piVal; }
    int32_t* plVal() const { return u_.plVal; }
    Bstr* pbstrVal() const { return u_.pbstrVal; }

    // Follows VT_BYREF | VT_VARIANT chains to the variant that holds the value; itself otherwise.
    // A null or cyclic chain stops at a by-reference variant, which every coercion rejects.
    Variant& deref();
    const Variant& deref() const;

    // The array held by value or by reference (after deref), nullptr when there is none.
    SafeArray* arrayOrNull() const;

    void clear();  // to VT_EMPTY, releasing what the variant owns
    // Text for printing: "1", "\"text\"", "true", "empty", "&5" (by reference), "array(VT_UI1)[0..9]",
    // "array(VT_UI1)[0..1, 1..3]"; arrays of at most kDescribeElements elements also list them, in the
    // order they lie: "array(VT_I2)[1..2] {7, 8}".
    static constexpr uint32_t kDescribeElements = 16;
    std::string describe() const;

    friend HRESULT VariantChangeType(Variant* dest, const Variant* src, uint16_t flags, VARTYPE vt);
    friend HRESULT VariantCopy(Variant* dest, const Variant* src);
    friend HRESULT VariantClear(Variant* v);

private:
    void release() noexcept;            // frees what is owned; leaves vt_ and u_ stale
    void copyFrom(const Variant& other);  // into an empty variant; throws std::bad_alloc

    VARTYPE vt_ = VT_EMPTY;
    union Value {
        int16_t iVal;
        int32_t lVal;
        uint8_t bVal;
        int8_t cVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        Bstr* bstrVal;  // owned
        SafeArray* parray;  // owned
        IDispatch* pdispVal;  // one reference held
        Variant* pvarVal;
        SafeArray** pparray;
        int16_t* piVal;
        int32_t* plVal;
        Bstr* pbstrVal;
        void* byref;
    } u_{};
};

HRESULT VariantClear(Variant* v);
HRESULT VariantCopy(Variant* dest, const Variant* src);
// Coerces (through references) to a plain VT_I2, VT_I4, VT_UI1, VT_I1, VT_BOOL or VT_BSTR, or to
// VT_EMPTY, or to the source's own kind (a copy). Numbers out of range give DISP_E_OVERFLOW; text that is
// no number gives DISP_E_TYPEMISMATCH (text with a fraction rounds half to even, text too small for a
// double reads as 0; "true"/"false" are read for VT_BOOL); arrays to text give DISP_E_TYPEMISMATCH;
// empty gives 0 as a number and "" as text; Booleans read as -1 and 0, true to VT_UI1 gives 255, and
// Booleans to text give "-1" and "0", as the platform's coercion does without flags.
// Other target kinds give DISP_E_BADVARTYPE. `dest` may be `src`. `flags` is accepted and unused.
HRESULT VariantChangeType(Variant* dest, const Variant* src, uint16_t flags, VARTYPE vt);

}  // namespace automation
