// Variants: value semantics, references, coercions and their printed form.
#include <gtest/gtest.h>

#include "automation/variant.h"
#include "test_support.h"

using namespace automation;

namespace {

// Indices passed to SafeArrayPutElement count from the array's own lower bound, so i starts there:
// two bytes with lowerBound 5 go to indices 5 and 6. The returned variant owns the array, and
// callers never destroy it themselves.
Variant byteArray(std::initializer_list<uint8_t> bytes, int32_t lowerBound = 0) {
    SafeArray* a = SafeArrayCreateVector(VT_UI1, lowerBound, static_cast<uint32_t>(bytes.size()));
    int32_t i = lowerBound;
    for (uint8_t b : bytes) SafeArrayPutElement(a, &i, &b), ++i;
    return Variant::array(a);
}

TEST(Variant, CopiesAreDeepAndMovesLeaveEmpty) {
    Variant text = Variant::bstr("abc");
    Variant copy = text;
    EXPECT_NE(&copy.bstrVal(), &text.bstrVal());
    text.clear();  // the copy's string must outlive the original's
    EXPECT_EQ(copy.bstrVal().utf8(), "abc");
    // Refilled from the copy because the last step of this test uses it to replace an array.
    text = copy;

    Variant bytes = byteArray({1, 2, 3});
    Variant bytesCopy = bytes;
    ASSERT_NE(bytes.parray(), bytesCopy.parray());
    // Two descriptors could still share one data block, which the pointer check above would not
    // notice. Writing 9 through the copy and finding 1 in the original shows that the bytes are
    // separate too.
    static_cast<uint8_t*>(bytesCopy.parray()->pvData)[0] = 9;
    EXPECT_EQ(bytes.describe(), "array(VT_UI1)[0..2] {1, 2, 3}");
    EXPECT_EQ(bytesCopy.describe(), "array(VT_UI1)[0..2] {9, 2, 3}");

    Variant moved = std::move(bytes);
    // The moved-from variant has to be empty, otherwise both variants would release the same
    // array.
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(moved.vt(), VT_ARRAY | VT_UI1);

    const Variant& self = moved;  // through a reference, as self-assignment happens in real code
    moved = self;                 // self-assignment keeps the value
    EXPECT_EQ(moved.describe(), "array(VT_UI1)[0..2] {1, 2, 3}");
    moved = text;  // replacing an array frees it (ASan sees any leak)
    EXPECT_EQ(moved.describe(), "\"abc\"");
}

TEST(Variant, InterfacesAreReferenceCounted) {
    // Declared outside the block so that it outlives every variant pointing at it. Its count is 1
    // with no variant around, goes to 2 and 3 with the first variant and its copy, and must be
    // back at 1 after the block.
    autotest::CountingObject object;
    {
        Variant v = Variant::dispatch(&object);
        EXPECT_EQ(object.refs, 2u);
        Variant copy = v;
        EXPECT_EQ(object.refs, 3u);
        copy.clear();
        EXPECT_EQ(object.refs, 2u);
        // A move hands the reference over without adding one, so v has nothing left to release
        // when the block ends.
        Variant moved = std::move(v);
        EXPECT_EQ(object.refs, 2u);
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(Variant, ReferencesPointAtCallerStorageAndAreNeverFreed) {
    // The references below hold only this variant's address, so it has to be declared before them
    // and outlive them.
    Variant holder = byteArray({5, 6});
    {
        Variant ref = Variant::byRef(&holder);
        Variant refToRef = Variant::byRef(&ref);
        // deref goes to the end of the chain, here two steps through ref to holder, and not just
        // one step. The printed form shows a single & however many steps there are.
        EXPECT_EQ(&refToRef.deref(), &holder);
        EXPECT_EQ(refToRef.arrayOrNull(), holder.parray());
        EXPECT_EQ(refToRef.describe(), "&array(VT_UI1)[0..1] {5, 6}");
        // A member filling its by-reference argument changes the caller's variable.
        refToRef.deref() = Variant::i2(7);
    }
    // The assignment went through both references and replaced the byte array in holder. The
    // references going out of scope left the new value alone.
    EXPECT_EQ(holder.describe(), "7");

    SafeArray* owned = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    {
        // The variant takes the address of the pointer, not the array, so it does not own the
        // array and the test has to destroy it.
        Variant arrayRef = Variant::byRefArray(&owned);
        EXPECT_EQ(arrayRef.vt(), VT_BYREF | VT_ARRAY | VT_VARIANT);
        EXPECT_EQ(arrayRef.arrayOrNull(), owned);
    }
    EXPECT_EQ(SafeArrayDestroy(owned), S_OK);  // still ours, still whole

    SafeArray* none = nullptr;
    // With a null array pointer there is no array to take the element type from, so the second
    // argument decides it.
    EXPECT_EQ(Variant::byRefArray(&none, VT_UI1).vt(), VT_BYREF | VT_ARRAY | VT_UI1);
    EXPECT_EQ(Variant::byRefArray(&none).arrayOrNull(), nullptr);
}

TEST(Variant, BrokenReferenceChainsEndWithoutCrashing) {
    Variant null = Variant::byRef(nullptr);
    // A null reference gives back the variant itself, so deref has something to return in every
    // case. A caller recognises the dead end by VT_BYREF still being set in the type.
    EXPECT_EQ(&null.deref(), &null);
    EXPECT_EQ(null.arrayOrNull(), nullptr);
    EXPECT_EQ(null.describe(), "&null");

    Variant cycle;
    // Assigned in a second step because the variant needs its own address. Following it naively
    // would loop for ever, so deref has to give up and return something that is still a reference.
    // The printed "&?" keeps this apart from "&null".
    cycle = Variant::byRef(&cycle);
    EXPECT_EQ(cycle.deref().vt(), VT_BYREF | VT_VARIANT);
    EXPECT_EQ(cycle.describe(), "&?");
    Variant out;
    // An unresolved chain is a type mismatch whatever the target, for text as well as for numbers,
    // and for a null pointer as well as for a cycle.
    EXPECT_EQ(VariantChangeType(&out, &cycle, 0, VT_I2), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_BSTR), DISP_E_TYPEMISMATCH);

    int16_t* nowhere = nullptr;
    Variant nullI2 = Variant::byRefI2(nowhere);
    // A typed reference with a null pointer follows the same rule, although it has no chain to
    // walk.
    EXPECT_EQ(VariantChangeType(&out, &nullI2, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(Variant, ClearingALockedArray) {
    Variant v = byteArray({1});
    ASSERT_EQ(SafeArrayLock(v.parray()), S_OK);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt(), VT_ARRAY | VT_UI1);
    // Copying or coercing into it would free the array under the lock holder's data pointer as well.
    const Variant other = Variant::i2(5);
    EXPECT_EQ(VariantCopy(&v, &other), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(VariantChangeType(&v, &other, 0, VT_I4), DISP_E_ARRAYISLOCKED);
    // The variant already has the requested type and is its own source, yet this is refused under
    // the lock, whereas copying the variant onto itself below succeeds.
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_ARRAY | VT_UI1), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.describe(), "array(VT_UI1)[0..0] {1}");
    EXPECT_EQ(VariantCopy(&v, &v), S_OK);  // onto itself: nothing to free
    // The lock count is back at zero, so the copy that was refused above now goes through and
    // frees the array.
    ASSERT_EQ(SafeArrayUnlock(v.parray()), S_OK);
    EXPECT_EQ(VariantCopy(&v, &other), S_OK);
    EXPECT_EQ(v.describe(), "5");
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_TRUE(v.isEmpty());

    // The owner going away frees the array regardless of a lock left behind.
    Variant abandoned = byteArray({2});
    // Nothing is asserted after this. The destructor runs at the end of the test with the lock
    // still held, and only a leak checker would notice if it left the array behind.
    SafeArrayLock(abandoned.parray());
}

TEST(Variant, DescribeTable) {
    struct Case {
        Variant v;
        const char* text;
    };
    // One element above the limit for listing contents. The expected text ends in [0..16], which
    // is 17 elements, and shows the bounds without any values.
    SafeArray* big = SafeArrayCreateVector(VT_UI1, 0, Variant::kDescribeElements + 1);
    SafeArray* variants = SafeArrayCreateVector(VT_VARIANT, 1, 2);
    // The array's lower bound is 1, so its two elements have the indices 1 and 2.
    int32_t one = 1, two = 2;
    Variant first = Variant::bstr("x"), second = Variant::boolean(true);
    SafeArrayPutElement(variants, &one, &first);
    SafeArrayPutElement(variants, &two, &second);
    int16_t i2 = -4;
    Bstr b = Bstr::fromUtf8("r");
    // The last two rows refer to i2 and b by address, so both have to outlive the table. The two
    // array rows take over big and variants, which is why neither is destroyed by hand.
    const Case cases[] = {
        {Variant(), "empty"},
        {Variant::i2(-3), "-3"},
        {Variant::i4(100000), "100000"},
        {Variant::ui1(255), "255"},
        {Variant::i1(-128), "-128"},
        {Variant::boolean(false), "false"},
        {Variant::bstr("say \"hi\"\\\n\x01"), "\"say \\\"hi\\\"\\\\\\n\\x01\""},
        {Variant::error(DISP_E_PARAMNOTFOUND), "error(DISP_E_PARAMNOTFOUND)"},
        {Variant::dispatch(nullptr), "dispatch(null)"},
        {Variant::array(big), "array(VT_UI1)[0..16]"},
        {Variant::array(variants), "array(VT_VARIANT)[1..2] {\"x\", true}"},
        {Variant::byRefI2(&i2), "&-4"},
        {Variant::byRefBstr(&b), "&\"r\""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.describe(), c.text);
}

// ---- coercion ----

struct Coercion {
    const char* name;
    Variant source;
    VARTYPE target;
    HRESULT expected;
    const char* result;  // describe() of the result when it succeeds
};

std::vector<Coercion> coercions() {
    // The row that uses this array takes ownership of it. It has a single element, and even that
    // is not treated as a number.
    SafeArray* arr = SafeArrayCreateVector(VT_UI1, 0, 1);
    // Limits come in pairs, such as 255 and 256 for VT_UI1 or -128 and -129 for VT_I1. Halves go
    // to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Text is judged by its value and not its
    // digits, so 0.001e400, which is 1e397, overflows while -123.4e-400 becomes 0. True is all
    // bits set, hence 255 as VT_UI1, although the number -1 overflows there.
    return {
        {"i4 fits i2", Variant::i4(-32768), VT_I2, S_OK, "-32768"},
        {"i4 overflows i2", Variant::i4(32768), VT_I2, DISP_E_OVERFLOW, nullptr},
        {"i2 to ui1 top", Variant::i2(255), VT_UI1, S_OK, "255"},
        {"i2 overflows ui1", Variant::i2(256), VT_UI1, DISP_E_OVERFLOW, nullptr},
        {"negative to ui1", Variant::i2(-1), VT_UI1, DISP_E_OVERFLOW, nullptr},
        {"i2 to i1 bottom", Variant::i2(-128), VT_I1, S_OK, "-128"},
        {"i2 overflows i1", Variant::i2(-129), VT_I1, DISP_E_OVERFLOW, nullptr},
        {"ui1 to i2", Variant::ui1(200), VT_I2, S_OK, "200"},
        {"i1 to i4", Variant::i1(-5), VT_I4, S_OK, "-5"},
        {"text to i2", Variant::bstr(" 42 "), VT_I2, S_OK, "42"},
        {"signed text", Variant::bstr("-17"), VT_I4, S_OK, "-17"},
        {"half rounds to even (down)", Variant::bstr("2.5"), VT_I2, S_OK, "2"},
        {"half rounds to even (up)", Variant::bstr("3.5"), VT_I2, S_OK, "4"},
        {"negative half", Variant::bstr("-2.5"), VT_I2, S_OK, "-2"},
        {"fraction rounds", Variant::bstr("2.6"), VT_I2, S_OK, "3"},
        {"exponent", Variant::bstr("1e3"), VT_I2, S_OK, "1000"},
        {"text overflows i2", Variant::bstr("70000"), VT_I2, DISP_E_OVERFLOW, nullptr},
        {"text fits i4", Variant::bstr("70000"), VT_I4, S_OK, "70000"},
        {"text overflows i4", Variant::bstr("2147483648"), VT_I4, DISP_E_OVERFLOW, nullptr},
        {"text beyond double", Variant::bstr("1e400"), VT_I4, DISP_E_OVERFLOW, nullptr},
        {"text beyond double, small digits", Variant::bstr("0.001e400"), VT_I4, DISP_E_OVERFLOW, nullptr},
        {"text below double is zero", Variant::bstr("1e-400"), VT_I2, S_OK, "0"},
        {"text below double, big digits", Variant::bstr("-123.4e-400"), VT_I4, S_OK, "0"},
        {"text below double to bool", Variant::bstr("1e-400"), VT_BOOL, S_OK, "false"},
        {"trailing junk", Variant::bstr("12abc"), VT_I2, DISP_E_TYPEMISMATCH, nullptr},
        {"empty text", Variant::bstr(""), VT_I2, DISP_E_TYPEMISMATCH, nullptr},
        {"hex text", Variant::bstr("0x10"), VT_I2, DISP_E_TYPEMISMATCH, nullptr},
        {"infinity", Variant::bstr("inf"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {"two signs", Variant::bstr("--1"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {"word true", Variant::bstr("True"), VT_BOOL, S_OK, "true"},
        {"word false", Variant::bstr(" FALSE "), VT_BOOL, S_OK, "false"},
        {"numeric text to bool", Variant::bstr("0"), VT_BOOL, S_OK, "false"},
        {"other word to bool", Variant::bstr("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
        {"word is no number", Variant::bstr("true"), VT_I2, DISP_E_TYPEMISMATCH, nullptr},
        {"true to i2", Variant::boolean(true), VT_I2, S_OK, "-1"},
        {"true to ui1", Variant::boolean(true), VT_UI1, S_OK, "255"},
        {"true to text", Variant::boolean(true), VT_BSTR, S_OK, "\"-1\""},
        {"false to text", Variant::boolean(false), VT_BSTR, S_OK, "\"0\""},
        {"byte to text", Variant::ui1(255), VT_BSTR, S_OK, "\"255\""},
        {"signed byte to text", Variant::i1(-128), VT_BSTR, S_OK, "\"-128\""},
        {"number to bool", Variant::i2(2), VT_BOOL, S_OK, "true"},
        {"number to text", Variant::i4(-70000), VT_BSTR, S_OK, "\"-70000\""},
        {"empty to number", Variant(), VT_I4, S_OK, "0"},
        {"empty to bool", Variant(), VT_BOOL, S_OK, "false"},
        {"empty to text", Variant(), VT_BSTR, S_OK, "\"\""},
        {"error to text", Variant::error(E_FAIL), VT_BSTR, DISP_E_TYPEMISMATCH, nullptr},
        {"array to number", Variant::array(arr), VT_I2, DISP_E_TYPEMISMATCH, nullptr},
        {"error to number", Variant::error(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        {"dispatch to text", Variant::dispatch(nullptr), VT_BSTR, DISP_E_TYPEMISMATCH, nullptr},
        {"to a kind not offered", Variant::i2(1), VT_DISPATCH, DISP_E_BADVARTYPE, nullptr},
        {"to variant", Variant::i2(1), VT_VARIANT, DISP_E_BADVARTYPE, nullptr},
        {"to empty", Variant::i2(1), VT_EMPTY, S_OK, "empty"},
        {"same kind copies", Variant::bstr("same"), VT_BSTR, S_OK, "\"same\""},
    };
}

TEST(VariantChangeType, Table) {
    for (const auto& c : coercions()) {
        // The 99 makes an untouched destination distinguishable from one that was cleared before
        // the coercion failed.
        Variant out = Variant::i2(99);
        HRESULT h = VariantChangeType(&out, &c.source, 0, c.target);
        EXPECT_EQ(h, c.expected) << c.name << ": " << hresultName(h);
        // Rows that expect a failure have a null result, which must not reach the string
        // comparison even when such a row unexpectedly succeeds.
        if (c.result && SUCCEEDED(h)) {
            EXPECT_EQ(out.describe(), c.result) << c.name;
            if (c.target != VT_EMPTY) {
                EXPECT_EQ(out.vt(), c.target) << c.name;
            }
        }
        if (FAILED(h)) {
            EXPECT_EQ(out.describe(), "99") << c.name << ": a failed coercion leaves dest alone";
        }
    }
}

TEST(VariantChangeType, FollowsReferences) {
    Variant held = Variant::bstr("123");
    Variant ref = Variant::byRef(&held);
    Variant refToRef = Variant::byRef(&ref);
    // 300 fits VT_I4 but not a byte, and 70000 does not fit VT_I2, so following a typed reference
    // must not skip the range check.
    int16_t i2 = 300;
    int32_t i4 = 70000;
    Bstr text = Bstr::fromUtf8("-8");
    SafeArray* arr = SafeArrayCreateVector(VT_I2, 0, 1);
    struct Case {
        Variant source;
        VARTYPE target;
        HRESULT expected;
        const char* result;
    };
    // Each source holds the address of a local above, so those locals have to live until the loop
    // is done.
    const Case cases[] = {
        {Variant::byRef(&held), VT_I2, S_OK, "123"},
        {Variant::byRef(&ref), VT_I4, S_OK, "123"},
        {Variant::byRefI2(&i2), VT_UI1, DISP_E_OVERFLOW, nullptr},
        {Variant::byRefI2(&i2), VT_I4, S_OK, "300"},
        {Variant::byRefI4(&i4), VT_I2, DISP_E_OVERFLOW, nullptr},
        {Variant::byRefBstr(&text), VT_I2, S_OK, "-8"},
        {Variant::byRefArray(&arr), VT_I2, DISP_E_TYPEMISMATCH, nullptr},
        {Variant::byRefArray(&arr), VT_ARRAY | VT_I2, S_OK, "array(VT_I2)[0..0] {0}"},
    };
    for (const auto& c : cases) {
        Variant out;
        HRESULT h = VariantChangeType(&out, &c.source, 0, c.target);
        EXPECT_EQ(h, c.expected) << vartypeName(c.source.vt()) << " to " << vartypeName(c.target);
        if (c.result) {
            EXPECT_EQ(out.describe(), c.result);
        }
    }
    // The references in the table never owned the array, and the successful row produced a copy of
    // its own, so this one is still the test's to destroy.
    SafeArrayDestroy(arr);
    // The caller's variable is read, never moved out.
    EXPECT_EQ(held.describe(), "\"123\"");
}

TEST(VariantChangeType, InPlace) {
    Variant v = Variant::bstr("12");
    // Source and destination are one object, so the text has to be read before the variant is
    // overwritten with the number.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I2), S_OK);
    EXPECT_EQ(v.vt(), VT_I2);
    EXPECT_EQ(v.iVal(), 12);
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(v.bstrVal().utf8(), "12");
    EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I2), E_INVALIDARG);
}

TEST(Variant, CopyAndClearFunctions) {
    Variant src = byteArray({4});
    Variant dest = Variant::bstr("old");
    // The destination already holds a string, which the copy has to release before it takes an
    // array separate from the source's.
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    EXPECT_EQ(dest.describe(), "array(VT_UI1)[0..0] {4}");
    EXPECT_NE(dest.parray(), src.parray());
    EXPECT_EQ(VariantCopy(nullptr, &src), E_INVALIDARG);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
