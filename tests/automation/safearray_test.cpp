// Safe arrays: bounds of one or more dimensions, locking, copying and variant elements.
#include <gtest/gtest.h>

#include <memory>

#include "automation/variant.h"
#include "test_support.h"

using namespace automation;

namespace {

// Destroys what a test leaves behind, unlocking first.
struct ArrayGuard {
    // Becomes null when a test hands the array to a Variant or destroys it itself; the destructor
    // then has nothing to do.
    SafeArray* a;
    ~ArrayGuard() {
        if (!a) return;
        // A failed ASSERT can leave a test with locks still held, and SafeArrayDestroy refuses an
        // array whose count is above zero, so without this reset the array would leak.
        a->cLocks = 0;
        SafeArrayDestroy(a);
    }
};

TEST(SafeArray, BoundsAndDescription) {
    // The arguments after the type are lower bound and element count, not upper bound: 5 elements
    // from -2 end at -2 + 5 - 1 = 2.
    SafeArray* a = SafeArrayCreateVector(VT_I2, -2, 5);
    ArrayGuard guard{a};
    ASSERT_NE(a, nullptr);
    int32_t lb = 0, ub = 0;
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
    EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
    EXPECT_EQ(lb, -2);
    EXPECT_EQ(ub, 2);
    EXPECT_EQ(vt, VT_I2);
    EXPECT_EQ(SafeArrayGetDim(a), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(a), 2u);
    // Dimensions are numbered from 1, so with a single dimension both 0 and 2 lie outside.
    EXPECT_EQ(SafeArrayGetLBound(a, 2, &lb), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(a, 0, &ub), DISP_E_BADINDEX);

    // Only the two ends are written, as -200 and 200; the three elements between them keep the
    // zeros they were created with, which the description at the end shows.
    for (int32_t i : {-2, 2}) {
        int16_t v = static_cast<int16_t>(i * 100);
        EXPECT_EQ(SafeArrayPutElement(a, &i, &v), S_OK) << i;
    }
    // One step past either end, for writing and for reading.
    for (int32_t i : {-3, 3}) {
        int16_t v = 1;
        EXPECT_EQ(SafeArrayPutElement(a, &i, &v), DISP_E_BADINDEX) << i;
        EXPECT_EQ(SafeArrayGetElement(a, &i, &v), DISP_E_BADINDEX) << i;
    }
    int32_t last = 2;
    int16_t got = 0;
    EXPECT_EQ(SafeArrayGetElement(a, &last, &got), S_OK);
    EXPECT_EQ(got, 200);
    // The exchange empties the guard before the Variant takes the array over; otherwise both would
    // destroy it.
    EXPECT_EQ(Variant::array(std::exchange(guard.a, nullptr)).describe(), "array(VT_I2)[-2..2] {-200, 0, 0, 0, 200}");
}

// Indices name the first dimension first, and the first dimension varies fastest, as on the platform.
TEST(SafeArray, MultipleDimensions) {
    // Each bound is element count, then lower bound: 2 from 0 gives 0..1, and 3 from 1 gives 1..3.
    const SafeArrayBound bounds[] = {{2, 0}, {3, 1}};
    SafeArray* a = SafeArrayCreate(VT_I4, 2, bounds);
    ArrayGuard guard{a};
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 2u);
    EXPECT_EQ(a->cElements, 6u);
    int32_t lb = 0, ub = 0;
    EXPECT_EQ(SafeArrayGetLBound(a, 2, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 2, &ub), S_OK);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(ub, 3);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
    EXPECT_EQ(ub, 1);
    EXPECT_EQ(SafeArrayGetLBound(a, 3, &lb), DISP_E_BADINDEX);
    for (int32_t j = 1; j <= 3; ++j)
        for (int32_t i = 0; i <= 1; ++i) {
            // The value encodes its own index, so a wrong element order shows up in the numbers:
            // (1, 2) holds 10 * 2 + 1 = 21.
            const int32_t index[] = {i, j};
            const int32_t v = 10 * j + i;
            ASSERT_EQ(SafeArrayPutElement(a, index, &v), S_OK);
        }
    // Each pair breaks just one dimension. {2, 1} matters in particular: its flat offset would be
    // 2, inside the six elements, so a check of the offset alone would accept it.
    const int32_t outside[][2] = {{2, 1}, {0, 0}, {0, 4}, {-1, 2}};
    for (const auto& index : outside) {
        int32_t v = 0;
        EXPECT_EQ(SafeArrayGetElement(a, index, &v), DISP_E_BADINDEX) << index[0] << "," << index[1];
    }
    // The offset is i + 2 * (j - 1), here 1 + 2 * 1 = 3.
    EXPECT_EQ(static_cast<int32_t*>(a->pvData)[3], 21);  // (1, 2): second column, second row

    SafeArray* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
    // The temporary Variant owns the copy and releases it when the statement ends, so the copy
    // needs no guard.
    EXPECT_EQ(Variant::array(copy).describe(), "array(VT_I4)[0..1, 1..3] {10, 11, 20, 21, 30, 31}");

    // A dimension without elements is legal. Its upper bound is one below its lower bound, and the
    // product 2 * 0 * 4 leaves the whole array empty though the other dimensions are not.
    const SafeArrayBound cube[] = {{2, -1}, {0, 0}, {4, 0}};
    Variant empty = Variant::array(SafeArrayCreate(VT_UI1, 3, cube));
    EXPECT_EQ(empty.describe(), "array(VT_UI1)[-1..0, 0..-1, 0..3] {}");
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, cube), nullptr);
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so a size check made after such a
    // multiplication would let this through.
    const SafeArrayBound huge[] = {{1u << 16, 0}, {1u << 16, 0}};  // 4 GiB of bytes
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, huge), nullptr);
    // Two bytes in total, so size is no obstacle: the second dimension is refused because its
    // upper bound, INT32_MAX + 1, does not fit.
    const SafeArrayBound wraps[] = {{1, 0}, {2, INT32_MAX}};
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, wraps), nullptr);
}

TEST(SafeArray, CreationRefusesWhatItCannotHold) {
    EXPECT_EQ(SafeArrayCreateVector(VT_DISPATCH, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    // With one-byte elements the count equals the size in bytes, so this asks for exactly one byte
    // over the limit.
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0, uint32_t(kSafeArrayMaxBytes + 1)), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, INT32_MAX, 2), nullptr);  // the upper bound would wrap

    SafeArray* empty = SafeArrayCreateVector(VT_VARIANT, 1, 0);
    ASSERT_NE(empty, nullptr);
    int32_t ub = 0;
    SafeArrayGetUBound(empty, 1, &ub);
    EXPECT_EQ(ub, 0);  // one below the lower bound
    // Even the lower bound itself is no valid index when there are no elements.
    int32_t index = 1;
    Variant v;
    EXPECT_EQ(SafeArrayGetElement(empty, &index, &v), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
    // Destroying null succeeds, so cleanup code need not test the pointer first.
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

// SafeArrayAccessData and SafeArrayLock share one counter, and either release call lowers it:
// access 1, lock 2, unlock 1, unaccess 0. Destruction works only at 0.
TEST(SafeArray, LocksAreCountedAndGuardDestruction) {
    SafeArray* a = SafeArrayCreateVector(VT_UI1, 0, 4);
    ArrayGuard guard{a};
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    EXPECT_EQ(data, a->pvData);
    ASSERT_EQ(SafeArrayLock(a), S_OK);
    EXPECT_EQ(a->cLocks, 2u);
    // A refused destruction must leave the array whole, since the steps below go on using it.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnlock(a), S_OK);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);  // one lock still held
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);  // nothing left to unlock
    EXPECT_EQ(SafeArrayDestroy(std::exchange(guard.a, nullptr)), S_OK);

    EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
}

TEST(SafeArray, CopyIsIndependentAndUnlocked) {
    SafeArray* bstrs = SafeArrayCreateVector(VT_BSTR, 1, 2);
    ArrayGuard g1{bstrs};
    int32_t i = 2;
    Bstr text = Bstr::fromUtf8("two");
    ASSERT_EQ(SafeArrayPutElement(bstrs, &i, &text), S_OK);
    // The source stays locked during the copy, to show that a lock does not prevent copying and
    // that the count is not carried over. The guard resets it at the end.
    SafeArrayLock(bstrs);

    SafeArray* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(bstrs, &copy), S_OK);
    ArrayGuard g2{copy};
    EXPECT_EQ(copy->cLocks, 0u);
    EXPECT_EQ(copy->lLbound, 1);
    Bstr replaced = Bstr::fromUtf8("changed");
    ASSERT_EQ(SafeArrayPutElement(copy, &i, &replaced), S_OK);
    Bstr got;
    // The original still reads "two" after its counterpart was replaced, so the two arrays do not
    // share the string.
    ASSERT_EQ(SafeArrayGetElement(bstrs, &i, &got), S_OK);
    EXPECT_EQ(got.utf8(), "two");

    // Starts out non-null, so that the null found afterwards must have been written by the call.
    SafeArray* none = bstrs;
    EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(SafeArrayCopy(bstrs, nullptr), E_INVALIDARG);
}

// The reference count tells who holds the object: 1 at the start, 2 with the Variant, 3 with the
// element, 2 after the Variant is cleared, 3 with the copied array, then one less for each array
// destroyed, back to 1.
TEST(SafeArray, VariantElementsAreCopiedDeeplyAndClearedOnDestroy) {
    // Declared first and so destroyed last: the guard and the Variants may still release it when
    // the test ends early.
    autotest::CountingObject object;
    SafeArray* a = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    ArrayGuard guard{a};
    int32_t i0 = 0, i1 = 1, i2 = 2;
    Variant obj = Variant::dispatch(&object);
    Variant text = Variant::bstr("inner");
    Variant nested = Variant::array(SafeArrayCreateVector(VT_UI1, 0, 2));
    ASSERT_EQ(SafeArrayPutElement(a, &i0, &obj), S_OK);
    ASSERT_EQ(SafeArrayPutElement(a, &i1, &text), S_OK);
    ASSERT_EQ(SafeArrayPutElement(a, &i2, &nested), S_OK);
    obj.clear();
    EXPECT_EQ(object.refs, 2u);  // the element holds one

    SafeArray* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
    EXPECT_EQ(object.refs, 3u);
    Variant element;
    ASSERT_EQ(SafeArrayGetElement(copy, &i2, &element), S_OK);
    EXPECT_EQ(element.describe(), "array(VT_UI1)[0..1] {0, 0}");
    Variant original;
    ASSERT_EQ(SafeArrayGetElement(a, &i2, &original), S_OK);
    EXPECT_NE(element.parray(), original.parray());

    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(object.refs, 2u);
    EXPECT_EQ(SafeArrayDestroy(std::exchange(guard.a, nullptr)), S_OK);
    EXPECT_EQ(object.refs, 1u);
}

TEST(SafeArray, NullArgumentsAreRefused) {
    int32_t i = 0;
    uint8_t b = 0;
    EXPECT_EQ(SafeArrayGetElement(nullptr, &i, &b), E_INVALIDARG);
    EXPECT_EQ(SafeArrayPutElement(nullptr, &i, &b), E_INVALIDARG);
    int32_t bound = 0;
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
    // This call returns a count, not an HRESULT, so a null array is reported as 0 dimensions.
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
}

}  // namespace
