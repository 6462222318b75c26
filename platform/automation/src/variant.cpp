// Variants, their coercions, and one-dimensional safe arrays.
#include "automation/variant.h"
#include "quote.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "automation/dispatch.h"

namespace automation {

namespace {

// Feature bits recorded in fFeatures, as the platform records them.
constexpr uint16_t FADF_HAVEVARTYPE = 0x0080;
constexpr uint16_t FADF_BSTR = 0x0100;
constexpr uint16_t FADF_VARIANT = 0x0800;

// Also serves as the test of which types an array may hold: 0 means not supported. SafeArrayCreate
// refuses such a type, and SafeArrayCopy uses the 0 to choose its error code. A new element type
// needs its size here, and its own cases in the functions below if it owns memory.
uint32_t elementSize(VARTYPE vt) {
    switch (vt) {
    case VT_UI1:
    case VT_I1: return 1;
    case VT_I2: return sizeof(int16_t);
    case VT_BOOL: return sizeof(VARIANT_BOOL);
    case VT_I4: return sizeof(int32_t);
    case VT_BSTR: return sizeof(Bstr);
    case VT_VARIANT: return sizeof(Variant);
    default: return 0;
    }
}

// Storage for `n` elements, constructed; nullptr when memory runs out.
void* allocateElements(VARTYPE vt, uint32_t n) {
    // Null here means "nothing to store", not failure. The caller tells the two apart by the
    // element count.
    if (n == 0) return nullptr;
    switch (vt) {
    case VT_VARIANT: return new (std::nothrow) Variant[n];
    case VT_BSTR: return new (std::nothrow) Bstr[n];
    // The trailing parentheses zero the bytes, so new numeric elements read as 0 and Booleans as
    // false.
    default: return new (std::nothrow) uint8_t[size_t(n) * elementSize(vt)]();
    }
}

// Must mirror allocateElements case by case: memory has to be deleted through the type it was
// created with, and Variant and Bstr elements need their destructors run. A null pointer is fine
// for each delete.
void freeElements(VARTYPE vt, void* data) {
    switch (vt) {
    case VT_VARIANT: delete[] static_cast<Variant*>(data); break;
    case VT_BSTR: delete[] static_cast<Bstr*>(data); break;
    default: delete[] static_cast<uint8_t*>(data); break;
    }
}

// Ignores the lock count. A caller must have checked it, or hold an array that nobody else has
// seen yet.
void freeArray(SafeArray* array) {
    freeElements(array->vt, array->pvData);
    delete array;
}

// Offset of the element at `index` (one per dimension, lower bounds counted in), or -1 outside the
// bounds. The first dimension varies fastest.
int64_t offsetOf(const SafeArray* array, const int32_t* index) {
    // With 3 elements from 1 and then 2 elements from 0, index {2, 1} gives 1 * 1 + 1 * 3 = 4. The
    // index must hold one entry per dimension; its length cannot be checked here.
    int64_t offset = 0, stride = 1;
    for (size_t d = 0; d < array->bounds.size(); ++d) {
        const SafeArrayBound& b = array->bounds[d];
        // Widened first, because an index and a lower bound of opposite sign can differ by more
        // than 32 bits hold.
        const int64_t i = int64_t(index[d]) - b.lLbound;
        if (i < 0 || i >= int64_t(b.cElements)) return -1;
        offset += i * stride;
        stride *= b.cElements;
    }
    return offset;
}

}  // namespace

// ---- safe arrays ----

SafeArray* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SafeArrayBound* bounds) {
    const uint32_t size = elementSize(vt);
    // The dimension count is stored in 16 bits, hence the upper limit. Every refusal in this
    // function is a null result, with no reason given.
    if (size == 0 || dims == 0 || dims > UINT16_MAX || !bounds) return nullptr;
    uint64_t elements = 1;
    for (uint32_t d = 0; d < dims; ++d) {
        // Every upper bound must be representable as a 32-bit index.
        if (bounds[d].cElements > 0 && int64_t(bounds[d].lLbound) + bounds[d].cElements - 1 > INT32_MAX) return nullptr;
        elements *= bounds[d].cElements;
        // Checked after each dimension, so the next multiplication starts from a product already
        // within the limit. An empty dimension makes the product 0, and the array then has no
        // elements and no data block.
        if (elements * size > kSafeArrayMaxBytes) return nullptr;
    }
    auto* array = new (std::nothrow) SafeArray;
    if (!array) return nullptr;
    try {
        array->bounds.assign(bounds, bounds + dims);
    } catch (const std::bad_alloc&) {
        delete array;
        return nullptr;
    }
    array->cDims = static_cast<uint16_t>(dims);
    array->vt = vt;
    array->cbElements = size;
    array->cElements = static_cast<uint32_t>(elements);
    // A copy of the first dimension's lower bound. The bounds list holds those of all dimensions,
    // and index checks use that list.
    array->lLbound = bounds[0].lLbound;
    array->fFeatures = FADF_HAVEVARTYPE | (vt == VT_VARIANT ? FADF_VARIANT : 0) | (vt == VT_BSTR ? FADF_BSTR : 0);
    array->pvData = allocateElements(vt, array->cElements);
    // An empty array has a null data pointer by design, so null counts as out of memory only when
    // there were elements to allocate.
    if (array->cElements > 0 && !array->pvData) {
        delete array;
        return nullptr;
    }
    return array;
}

// A vector is the one-dimensional case. The bound takes the element count first and the lower
// bound second, the opposite of the parameter order.
SafeArray* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t elements) {
    const SafeArrayBound bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SafeArray* array) {
    if (!array) return S_OK;
    // A locked array is left intact and still belongs to the caller, who can unlock it and try
    // again.
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    freeArray(array);
    return S_OK;
}

// Makes a deep copy that the caller owns and must destroy. The output is set to null before any
// work, so a failure never leaves an old pointer in it. A null source is a valid "no array" and
// copies to null with S_OK.
HRESULT SafeArrayCopy(const SafeArray* source, SafeArray** copy) {
    if (!copy) return E_INVALIDARG;
    *copy = nullptr;
    if (!source) return S_OK;
    SafeArray* out = SafeArrayCreate(source->vt, source->cDims, source->bounds.data());
    // SafeArrayCreate returns only null, so the reason is worked out afterwards: an element type
    // without a size is a bad type, anything else is reported as out of memory.
    if (!out) return elementSize(source->vt) ? E_OUTOFMEMORY : DISP_E_BADVARTYPE;
    try {
        switch (source->vt) {
        case VT_VARIANT:
            // Assigned one by one, since each Variant may own a string, an array or an object
            // reference. Copying the raw bytes would give two owners to the same thing, and both
            // would release it.
            for (uint32_t i = 0; i < source->cElements; ++i)
                static_cast<Variant*>(out->pvData)[i] = static_cast<const Variant*>(source->pvData)[i];
            break;
        case VT_BSTR:
            for (uint32_t i = 0; i < source->cElements; ++i)
                static_cast<Bstr*>(out->pvData)[i] = static_cast<const Bstr*>(source->pvData)[i];
            break;
        default:
            // An empty array has a null data pointer, which memcpy must not be given even for zero
            // bytes.
            if (source->cElements) std::memcpy(out->pvData, source->pvData, size_t(source->cElements) * out->cbElements);
            break;
        }
    } catch (const std::bad_alloc&) {
        // An element assignment may throw halfway. The elements not yet reached are still default
        // constructed, so the whole new array can be freed as usual.
        freeArray(out);
        return E_OUTOFMEMORY;
    }
    *copy = out;
    return S_OK;
}

HRESULT SafeArrayLock(SafeArray* array) {
    if (!array) return E_INVALIDARG;
    // One more would wrap the count to 0, and a heavily locked array would then look free to
    // destroy.
    if (array->cLocks == std::numeric_limits<uint32_t>::max()) return E_UNEXPECTED;
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SafeArray* array) {
    if (!array) return E_INVALIDARG;
    // An unlock without a matching lock is refused; the unsigned count would otherwise wrap to its
    // maximum and block destruction.
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

// The lock is taken before the pointer is handed out, so SafeArrayDestroy refuses while it is in
// use. Each success needs one SafeArrayUnaccessData. For an empty array the pointer is null
// although the result is S_OK.
HRESULT SafeArrayAccessData(SafeArray* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    HRESULT h = SafeArrayLock(array);
    if (FAILED(h)) return h;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SafeArray* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetLBound(const SafeArray* array, uint32_t dim, int32_t* lowerBound) {
    if (!array || !lowerBound) return E_INVALIDARG;
    // Dimensions count from 1 here, while the bounds list counts from 0.
    if (dim < 1 || dim > array->bounds.size()) return DISP_E_BADINDEX;
    *lowerBound = array->bounds[dim - 1].lLbound;
    return S_OK;
}

// The upper bound is inclusive: a lower bound of 1 with 3 elements gives 3.
HRESULT SafeArrayGetUBound(const SafeArray* array, uint32_t dim, int32_t* upperBound) {
    if (!array || !upperBound) return E_INVALIDARG;
    if (dim < 1 || dim > array->bounds.size()) return DISP_E_BADINDEX;
    // An empty dimension has its upper bound one below its lower bound.
    const SafeArrayBound& b = array->bounds[dim - 1];
    *upperBound = static_cast<int32_t>(int64_t(b.lLbound) + b.cElements - 1);
    return S_OK;
}

// Reports the element type alone, without the VT_ARRAY flag that a Variant adds when it holds the
// array.
HRESULT SafeArrayGetVartype(const SafeArray* array, VARTYPE* vt) {
    if (!array || !vt) return E_INVALIDARG;
    *vt = array->vt;
    return S_OK;
}

uint32_t SafeArrayGetDim(const SafeArray* array) { return array ? array->cDims : 0; }

uint32_t SafeArrayGetElemsize(const SafeArray* array) { return array ? array->cbElements : 0; }

// Copies the element out. For VT_VARIANT and VT_BSTR arrays the destination must be an already
// constructed Variant or Bstr, since it is assigned to and its old content released. For other
// types it must have room for cbElements bytes.
HRESULT SafeArrayGetElement(const SafeArray* array, const int32_t* index, void* value) {
    if (!array || !index || !value) return E_INVALIDARG;
    const int64_t i = offsetOf(array, index);
    if (i < 0) return DISP_E_BADINDEX;
    try {
        switch (array->vt) {
        case VT_VARIANT: *static_cast<Variant*>(value) = static_cast<const Variant*>(array->pvData)[i]; break;
        case VT_BSTR: *static_cast<Bstr*>(value) = static_cast<const Bstr*>(array->pvData)[i]; break;
        default:
            std::memcpy(value, static_cast<const uint8_t*>(array->pvData) + i * array->cbElements, array->cbElements);
            break;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Copies the value in, so the caller keeps ownership of what it passed. The value must be of the
// array's element type; only the index can be checked. Lock count plays no part here.
HRESULT SafeArrayPutElement(SafeArray* array, const int32_t* index, const void* value) {
    if (!array || !index || !value) return E_INVALIDARG;
    const int64_t i = offsetOf(array, index);
    if (i < 0) return DISP_E_BADINDEX;
    try {
        switch (array->vt) {
        // Assignment of a Variant makes its copy first, so when memory runs out the old element is
        // still in place.
        case VT_VARIANT: static_cast<Variant*>(array->pvData)[i] = *static_cast<const Variant*>(value); break;
        case VT_BSTR: static_cast<Bstr*>(array->pvData)[i] = *static_cast<const Bstr*>(value); break;
        default:
            std::memcpy(static_cast<uint8_t*>(array->pvData) + i * array->cbElements, value, array->cbElements);
            break;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ---- variants: construction, copying, clearing ----

Variant::Variant(const Variant& other) { copyFrom(other); }

// The source is emptied after its content is taken over. Otherwise both destructors would release
// the same string, array or reference.
Variant::Variant(Variant&& other) noexcept : vt_(other.vt_), u_(other.u_) {
    other.vt_ = VT_EMPTY;
    other.u_ = {};
}

Variant& Variant::operator=(const Variant& other) {
    // Copying before releasing also keeps a source valid that lies inside this object's own array,
    // which the assignment is about to free.
    if (this == &other) return *this;
    Variant copy(other);  // may throw; this stays untouched then
    *this = std::move(copy);
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    // Without this test a self-move would release the content and then take the dangling pointer
    // back.
    if (this == &other) return *this;
    release();
    vt_ = std::exchange(other.vt_, VT_EMPTY);
    u_ = std::exchange(other.u_, {});
    return *this;
}

Variant::~Variant() { release(); }

// Frees what the value owns but leaves the tag and pointer as they were. Each caller must
// overwrite both afterwards or be the destructor; a second call would release twice. By-reference
// values own nothing, and their combined tags fall to the default case, where the array test
// excludes them.
void Variant::release() noexcept {
    switch (vt_) {
    case VT_BSTR: delete u_.bstrVal; break;
    case VT_DISPATCH:
        if (u_.pdispVal) u_.pdispVal->Release();
        break;
    default:
        if ((vt_ & (VT_ARRAY | VT_BYREF)) == VT_ARRAY && u_.parray) {
            // SafeArrayDestroy refuses a locked array, and this function has no way to report
            // that, so the array would leak. Callers that must respect locks test holdsLockedArray
            // beforehand.
            u_.parray->cLocks = 0;
            SafeArrayDestroy(u_.parray);
        }
        break;
    }
}

// Expects a target that owns nothing, because the old content is overwritten without release. The
// tag is set last, so it never names a resource that has not been obtained.
void Variant::copyFrom(const Variant& other) {
    switch (other.vt_) {
    case VT_BSTR: u_.bstrVal = new Bstr(*other.u_.bstrVal); break;
    case VT_DISPATCH:
        u_.pdispVal = other.u_.pdispVal;
        if (u_.pdispVal) u_.pdispVal->AddRef();
        break;
    default:
        if ((other.vt_ & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
            SafeArray* copy = nullptr;
            // Copying has no result code, so every failed array copy becomes bad_alloc. The
            // Variant functions below catch that and answer E_OUTOFMEMORY.
            if (FAILED(SafeArrayCopy(other.u_.parray, &copy))) throw std::bad_alloc();
            u_.parray = copy;
        } else {
            // Numbers are copied whole. A by-reference value copies its pointer only, so both
            // values then refer to the same target.
            u_ = other.u_;
        }
        break;
    }
    vt_ = other.vt_;
}

// Unlike release, leaves a valid Empty value behind. It frees even a locked array; VariantClear is
// the form that refuses.
void Variant::clear() {
    release();
    vt_ = VT_EMPTY;
    u_ = {};
}

Variant Variant::i2(int16_t v) {
    Variant r;
    r.vt_ = VT_I2;
    r.u_.iVal = v;
    return r;
}

Variant Variant::i4(int32_t v) {
    Variant r;
    r.vt_ = VT_I4;
    r.u_.lVal = v;
    return r;
}

Variant Variant::ui1(uint8_t v) {
    Variant r;
    r.vt_ = VT_UI1;
    r.u_.bVal = v;
    return r;
}

Variant Variant::i1(int8_t v) {
    Variant r;
    r.vt_ = VT_I1;
    r.u_.cVal = v;
    return r;
}

Variant Variant::boolean(bool v) {
    Variant r;
    r.vt_ = VT_BOOL;
    r.u_.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}

Variant Variant::bstr(Bstr v) {
    Variant r;
    // Allocated before the tag is set. If new throws, the value is still Empty and its destructor
    // does not touch the pointer.
    r.u_.bstrVal = new Bstr(std::move(v));
    r.vt_ = VT_BSTR;
    return r;
}

Variant Variant::error(HRESULT code) {
    Variant r;
    r.vt_ = VT_ERROR;
    r.u_.scode = code;
    return r;
}

// Takes a reference of its own, so the caller keeps its reference and must still release it. A
// null object is allowed and stays tagged VT_DISPATCH.
Variant Variant::dispatch(IDispatch* object) {
    Variant r;
    r.vt_ = VT_DISPATCH;
    r.u_.pdispVal = object;
    if (object) object->AddRef();
    return r;
}

// Takes over the array without copying, in contrast to dispatch: the caller must not destroy it
// afterwards. A null array gives Empty. The tag comes from the array itself, so the two cannot
// disagree.
Variant Variant::array(SafeArray* owned) {
    Variant r;
    if (!owned) return r;
    r.vt_ = VT_ARRAY | owned->vt;
    r.u_.parray = owned;
    return r;
}

// Stores the bare pointer. The target is not owned and must outlive this value and every copy of
// it.
Variant Variant::byRef(Variant* target) {
    Variant r;
    r.vt_ = VT_BYREF | VT_VARIANT;
    r.u_.pvarVal = target;
    return r;
}

Variant Variant::byRefArray(SafeArray** target, VARTYPE elementVt) {
    Variant r;
    // The type of an existing array wins over the argument. The argument matters only while there
    // is no array yet, and VT_EMPTY then stands for VT_VARIANT elements.
    VARTYPE element = elementVt == VT_EMPTY ? VARTYPE(VT_VARIANT) : elementVt;
    if (target && *target) element = (*target)->vt;
    r.vt_ = VT_BYREF | VT_ARRAY | element;
    r.u_.pparray = target;
    return r;
}

Variant Variant::byRefI2(int16_t* target) {
    Variant r;
    r.vt_ = VT_BYREF | VT_I2;
    r.u_.piVal = target;
    return r;
}

Variant Variant::byRefI4(int32_t* target) {
    Variant r;
    r.vt_ = VT_BYREF | VT_I4;
    r.u_.plVal = target;
    return r;
}

Variant Variant::byRefBstr(Bstr* target) {
    Variant r;
    r.vt_ = VT_BYREF | VT_BSTR;
    r.u_.pbstrVal = target;
    return r;
}

namespace {
constexpr int kMaxRefHops = 16;  // longer chains are taken as cycles
}

// Follows references to Variants only; a reference to a number, string or array is returned as it
// is. With a null pointer or after 16 hops the result still carries VT_BYREF|VT_VARIANT, which is
// how describe and plainValue recognise a chain without an end.
Variant& Variant::deref() {
    Variant* v = this;
    for (int hops = 0; v->vt_ == (VT_BYREF | VT_VARIANT) && v->u_.pvarVal && hops < kMaxRefHops; ++hops)
        v = v->u_.pvarVal;
    return *v;
}

// Dropping const is harmless because the walk only reads, and the result is const again.
const Variant& Variant::deref() const { return const_cast<Variant*>(this)->deref(); }

// Looks through references and returns a borrowed pointer, which the caller must not destroy. Null
// means either that the value is no array or that the array pointer is null.
SafeArray* Variant::arrayOrNull() const {
    const Variant& v = deref();
    if (!(v.vt_ & VT_ARRAY)) return nullptr;
    if (v.vt_ & VT_BYREF) return v.u_.pparray ? *v.u_.pparray : nullptr;
    return v.u_.parray;
}

// ---- describe ----

namespace {

using detail::quote;

// Gives, for example, "array(VT_I4)[1..3] {10, 20, 30}". Several dimensions are listed with
// commas, while the elements follow in storage order as one flat list.
std::string describeArray(const SafeArray* a) {
    if (!a) return "array(null)";
    std::string text = "array(" + vartypeName(a->vt) + ")[";
    for (size_t d = 0; d < a->bounds.size(); ++d) {
        const SafeArrayBound& b = a->bounds[d];
        text += (d ? ", " : "") + std::to_string(b.lLbound) + ".." + std::to_string(int64_t(b.lLbound) + b.cElements - 1);
    }
    text += "]";
    // Larger arrays show type and bounds only, which keeps the text short whatever the array size.
    if (a->cElements > Variant::kDescribeElements) return text;
    text += " {";
    for (uint32_t i = 0; i < a->cElements; ++i) {
        if (i) text += ", ";
        const auto* bytes = static_cast<const uint8_t*>(a->pvData) + size_t(i) * a->cbElements;
        switch (a->vt) {
        // An element may itself hold an array or a reference, so this goes back through describe.
        case VT_VARIANT: text += reinterpret_cast<const Variant*>(bytes)->describe(); break;
        case VT_BSTR: text += quote(reinterpret_cast<const Bstr*>(bytes)->utf8()); break;
        case VT_UI1: text += std::to_string(*bytes); break;
        case VT_I1: text += std::to_string(static_cast<int8_t>(*bytes)); break;
        case VT_I2: {
            int16_t v;
            // Copied into a local variable because the storage was allocated as bytes, not as
            // objects of this type.
            std::memcpy(&v, bytes, sizeof v);
            text += std::to_string(v);
            break;
        }
        case VT_BOOL: {
            VARIANT_BOOL v;
            std::memcpy(&v, bytes, sizeof v);
            text += v ? "true" : "false";
            break;
        }
        case VT_I4: {
            int32_t v;
            std::memcpy(&v, bytes, sizeof v);
            text += std::to_string(v);
            break;
        }
        default: text += "?"; break;
        }
    }
    return text + "}";
}

}  // namespace

std::string Variant::describe() const {
    if (vt_ & VT_BYREF) {
        // One test covers every kind of reference, since all the pointers share the union. The
        // cases below may then follow theirs.
        if (!u_.byref) return "&null";
        switch (vt_ & ~VT_BYREF) {
        case VT_VARIANT: {
            const Variant& target = deref();
            if (target.vt_ == (VT_BYREF | VT_VARIANT)) return "&?";  // a null or cyclic chain
            return "&" + target.describe();
        }
        case VT_I2: return "&" + std::to_string(*u_.piVal);
        case VT_I4: return "&" + std::to_string(*u_.plVal);
        case VT_BSTR: return "&" + quote(u_.pbstrVal->utf8());
        default:
            // The pointer to the array pointer is known to be set here, but the array itself may
            // be null; describeArray handles that.
            if (vt_ & VT_ARRAY) return "&" + describeArray(*u_.pparray);
            return "&" + vartypeName(vt_);
        }
    }
    if (vt_ & VT_ARRAY) return describeArray(u_.parray);
    switch (vt_) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    case VT_I2: return std::to_string(u_.iVal);
    case VT_I4: return std::to_string(u_.lVal);
    case VT_UI1: return std::to_string(u_.bVal);
    case VT_I1: return std::to_string(u_.cVal);
    case VT_BOOL: return u_.boolVal ? "true" : "false";
    case VT_BSTR: return quote(u_.bstrVal->utf8());
    case VT_ERROR: return "error(" + hresultName(u_.scode) + ")";
    // The object is not called. Describing a value therefore runs none of its code.
    case VT_DISPATCH: return u_.pdispVal ? "dispatch" : "dispatch(null)";
    default: return vartypeName(vt_);
    }
}

// ---- VariantClear, VariantCopy, VariantChangeType ----

namespace {

// An owned array that someone holds locked: freeing it would pull the data from under the lock holder.
bool holdsLockedArray(const Variant& v) {
    return (v.vt() & (VT_ARRAY | VT_BYREF)) == VT_ARRAY && v.parray() && v.parray()->cLocks > 0;
}

}  // namespace

HRESULT VariantClear(Variant* v) {
    if (!v) return E_INVALIDARG;
    // Tested before anything is released, so a refused value keeps its content.
    if (holdsLockedArray(*v)) return DISP_E_ARRAYISLOCKED;
    v->clear();
    return S_OK;
}

HRESULT VariantCopy(Variant* dest, const Variant* src) {
    if (!dest || !src) return E_INVALIDARG;
    // Comes before the lock test, so copying a value onto itself succeeds even while its array is
    // locked.
    if (dest == src) return S_OK;
    // The assignment below would free the destination's array regardless of its locks. On any
    // failure the destination keeps its old value.
    if (holdsLockedArray(*dest)) return DISP_E_ARRAYISLOCKED;
    try {
        *dest = *src;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

namespace {

// Returns a view into the same characters, so the original text must outlive the result. The set
// of spaces is fixed and does not depend on the locale.
std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}


// Ties go to the even neighbour, as automation rounds.
double roundHalfEven(double x) {
    // 2.5 has the lower neighbour 2, which is even, and gives 2; 3.5 gives 4. Floor rounds
    // downwards for negatives too, so -2.5 has the lower neighbour -3, which is odd, and gives -2.
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff > 0.5) return lower + 1;
    if (diff < 0.5) return lower;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

// Whether an unsigned decimal that from_chars accepted ("12.5e-3") is below 1 in magnitude: the place of
// its first significant digit plus its exponent is negative. Zero is below 1.
bool belowOne(std::string_view number) {
    // For "12.5e-3" the digit 1 starts at place 0 and the 2 moves it to 1; with exponent -3 the
    // sum is -2, so the number is below 1. For "0.05e1" the place is -2, and with exponent 1 the
    // sum -1 is below 1 as well.
    int64_t place = 0;  // of the first significant digit: 0 for units, -1 for tenths
    bool significant = false, fraction = false;
    size_t i = 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        const char c = number[i];
        if (c == '.') {
            fraction = true;
        } else if (!significant && c != '0') {
            significant = true;
            place = fraction ? place - 1 : 0;
        } else if (!significant && fraction) {
            --place;
        } else if (significant && !fraction) {
            ++place;
        }
    }
    if (!significant) return true;
    int64_t exponent = 0;
    bool negative = false;
    // The increment steps over the "e". Without an exponent it moves past the end, both length
    // tests fail and the exponent stays 0.
    if (++i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    // Capped on every digit, so an exponent of any length cannot overflow the sum.
    for (; i < number.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
    return place + (negative ? -exponent : exponent) < 0;
}

// A decimal number, optionally signed, with fraction and exponent. Out of double range: overflow; too
// small for a double: zero.
HRESULT parseNumber(std::string_view text, double* value) {
    text = trim(text);
    bool negative = false;
    // from_chars does not accept a leading plus, so the sign is taken off here and applied at the
    // end.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.'))
        return DISP_E_TYPEMISMATCH;  // also keeps "inf", "nan" and a second sign out
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // The whole text must be used. "12abc" stops early, and a lone "." matches nothing; both are a
    // type mismatch.
    if (end != text.data() + text.size()) return DISP_E_TYPEMISMATCH;
    // "1e400" is not below 1 and reports overflow, while "1e-400" is below 1 and becomes 0.
    if (ec == std::errc::result_out_of_range) {
        // from_chars says the same of values too small for a double; those are no overflow but zero.
        if (!belowOne(text)) return DISP_E_OVERFLOW;
        v = 0;
        ec = std::errc();
    }
    if (ec != std::errc()) return DISP_E_TYPEMISMATCH;
    *value = negative ? -v : v;
    return S_OK;
}

// The numeric value of a plain source for a number or Boolean target.
HRESULT numericValue(const Variant& s, double* value) {
    switch (s.vt()) {
    case VT_EMPTY: *value = 0; return S_OK;
    case VT_I2: *value = s.iVal(); return S_OK;
    case VT_I4: *value = s.lVal(); return S_OK;
    case VT_UI1: *value = s.bVal(); return S_OK;
    case VT_I1: *value = s.cVal(); return S_OK;
    // True counts as -1, matching its all-bits-set form. toNumber makes an exception for unsigned
    // bytes.
    case VT_BOOL: *value = s.boolVal() ? -1 : 0; return S_OK;
    case VT_BSTR: {
        // Text is rounded to a whole number here, ties to even, so "2.5" gives 2. Types without a
        // case, among them VT_NULL and VT_DISPATCH, have no numeric value and are a mismatch.
        HRESULT h = parseNumber(s.bstrVal().utf8(), value);
        if (FAILED(h)) return h;
        *value = roundHalfEven(*value);
        return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
}

// Reads what a by-reference kind other than VT_BYREF|VT_VARIANT points at, as a plain value.
HRESULT plainValue(const Variant& s, Variant* out) {
    // Plain values are copied, so the caller may move or change the result without touching the
    // source.
    if (!(s.vt() & VT_BYREF)) {
        *out = s;
        return S_OK;
    }
    const VARTYPE base = s.vt() & ~VT_BYREF;
    if (base & VT_ARRAY) {
        if (!s.pparray()) return DISP_E_TYPEMISMATCH;
        SafeArray* copy = nullptr;
        // The array is copied too, so the result never shares it with its owner. If the pointer
        // leads to a null array, the copy is null and the result is Empty.
        HRESULT h = SafeArrayCopy(*s.pparray(), &copy);
        if (FAILED(h)) return h;
        *out = Variant::array(copy);
        return S_OK;
    }
    switch (base) {
    case VT_I2:
        if (!s.piVal()) return DISP_E_TYPEMISMATCH;
        *out = Variant::i2(*s.piVal());
        return S_OK;
    case VT_I4:
        if (!s.plVal()) return DISP_E_TYPEMISMATCH;
        *out = Variant::i4(*s.plVal());
        return S_OK;
    case VT_BSTR:
        if (!s.pbstrVal()) return DISP_E_TYPEMISMATCH;
        *out = Variant::bstr(*s.pbstrVal());
        return S_OK;
    default: return DISP_E_TYPEMISMATCH;  // VT_VARIANT here is a null or cyclic chain
    }
}

HRESULT toNumber(const Variant& s, VARTYPE vt, Variant* out) {
    double v = 0;
    HRESULT h = numericValue(s, &v);
    // From here on the value is whole, since text was rounded already and the other sources are
    // integers. The casts below therefore drop nothing.
    if (FAILED(h)) return h;
    // True to an unsigned byte is all bits set, as the platform converts it.
    if (vt == VT_UI1 && s.vt() == VT_BOOL && s.boolVal()) v = 255;
    // The range is tested before each cast, because casting a double that does not fit is
    // undefined. "32767.5" rounds to 32768 first and then overflows VT_I2.
    auto fits = [v](double lo, double hi) { return v >= lo && v <= hi; };
    switch (vt) {
    case VT_I2:
        if (!fits(INT16_MIN, INT16_MAX)) return DISP_E_OVERFLOW;
        *out = Variant::i2(static_cast<int16_t>(v));
        return S_OK;
    case VT_I4:
        if (!fits(INT32_MIN, INT32_MAX)) return DISP_E_OVERFLOW;
        *out = Variant::i4(static_cast<int32_t>(v));
        return S_OK;
    case VT_UI1:
        if (!fits(0, UINT8_MAX)) return DISP_E_OVERFLOW;
        *out = Variant::ui1(static_cast<uint8_t>(v));
        return S_OK;
    case VT_I1:
        if (!fits(INT8_MIN, INT8_MAX)) return DISP_E_OVERFLOW;
        *out = Variant::i1(static_cast<int8_t>(v));
        return S_OK;
    default: return DISP_E_BADVARTYPE;
    }
}

HRESULT toBoolean(const Variant& s, Variant* out) {
    // Text takes its own path because numericValue would round it: "0.4" is not zero and gives
    // true here, but would round to 0 and give false.
    if (s.vt() == VT_BSTR) {
        const std::string text = s.bstrVal().utf8();
        const std::string_view word = trim(text);
        if (namesEqual(word, "true")) return *out = Variant::boolean(true), S_OK;
        if (namesEqual(word, "false")) return *out = Variant::boolean(false), S_OK;
        double v = 0;
        HRESULT h = parseNumber(word, &v);
        if (FAILED(h)) return h;
        *out = Variant::boolean(v != 0);
        return S_OK;
    }
    double v = 0;
    // Empty gives false, and a number gives true unless it is 0.
    HRESULT h = numericValue(s, &v);
    if (FAILED(h)) return h;
    *out = Variant::boolean(v != 0);
    return S_OK;
}

// As the platform converts without its flags: Empty is "", a Boolean its number -1 or 0.
HRESULT toText(const Variant& s, Variant* out) {
    switch (s.vt()) {
    case VT_EMPTY: *out = Variant::bstr(Bstr()); return S_OK;
    case VT_BSTR: *out = s; return S_OK;
    case VT_I2: *out = Variant::bstr(std::to_string(s.iVal())); return S_OK;
    case VT_I4: *out = Variant::bstr(std::to_string(s.lVal())); return S_OK;
    // to_string widens the byte to an integer, so the text is its number and not a character with
    // that code.
    case VT_UI1: *out = Variant::bstr(std::to_string(s.bVal())); return S_OK;
    case VT_I1: *out = Variant::bstr(std::to_string(s.cVal())); return S_OK;
    case VT_BOOL: *out = Variant::bstr(s.boolVal() ? "-1" : "0"); return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

HRESULT VariantChangeType(Variant* dest, const Variant* src, uint16_t /*flags*/, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    if (holdsLockedArray(*dest)) return DISP_E_ARRAYISLOCKED;
    try {
        // Works on a copy of the source and a separate result. The destination may thus be the
        // source itself, and it stays unchanged until the conversion has succeeded. Text "12.5" to
        // VT_I4 is copied, parsed, rounded to 12 and moved in.
        Variant s;
        HRESULT h = plainValue(src->deref(), &s);
        if (FAILED(h)) return h;
        Variant result;
        // Compared after references were followed, so a reference to a VT_I4 asked for as VT_I4
        // becomes a plain number. This is also the only way through for arrays, objects and Null,
        // which have no case below.
        if (vt == s.vt()) {
            result = std::move(s);
        } else {
            switch (vt) {
            // Any readable source converts to Empty; the result simply keeps its initial state.
            case VT_EMPTY: break;
            case VT_I2:
            case VT_I4:
            case VT_UI1:
            case VT_I1: h = toNumber(s, vt, &result); break;
            case VT_BOOL: h = toBoolean(s, &result); break;
            case VT_BSTR: h = toText(s, &result); break;
            default: h = DISP_E_BADVARTYPE; break;
            }
            if (FAILED(h)) return h;
        }
        *dest = std::move(result);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace automation
