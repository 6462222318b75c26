// The control as a COM object: identity, registration, properties, persistence, drawing, late binding
// and the rule for members called without an open board.
#include <QImage>
#include <QPainter>

#include <filesystem>

#include "automation/persist.h"
#include "control_fixture.h"
#include "ui/property_page.h"

namespace jbxtest {
namespace {

using ui::IPropertyPage;

// The values a new control holds before any board is opened or property is set. No message may
// appear either, so these members have to work without a board.
TEST_F(ControlTest, FreshControlAnswersItsDefaults) {
    // 65540 is 0x00010004: 1 in the high word and 4 in the low word, the same 1.4 that the type
    // library and the registration carry.
    EXPECT_EQ(call("GetActivexRev").lVal(), 65540);
    Variant attached = call("IsDeviceAttached");
    ASSERT_EQ(attached.vt(), VT_BOOL);
    EXPECT_EQ(attached.boolVal(), VARIANT_FALSE);
    EXPECT_EQ(i2("GetConfiguration"), 0);
    Variant path = call("AppPath");
    ASSERT_EQ(path.vt(), VT_BSTR);
    EXPECT_EQ(path.bstrVal().utf8(), std::filesystem::current_path().string());
    // call() invokes with InvokeKind::Method, so the control has to answer a method call on a
    // property's DISPID with the property's value.
    Variant allow = call("AllowMessageBoxes");
    EXPECT_EQ(allow.boolVal(), VARIANT_TRUE);
    EXPECT_TRUE(messages().empty());
}

// Both names lead to one stored value: the write goes out by DISPID 1 through setMessages and is
// read back through the other name.
TEST_F(ControlTest, PropertyOneAnswersToBothNames) {
    DISPID a = 0, b = 0;
    ASSERT_EQ(dispatchLookup(control(), "AllowMessageBoxes", &a), S_OK);
    ASSERT_EQ(dispatchLookup(control(), "bAllowMessages", &b), S_OK);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    setMessages(false);
    EXPECT_EQ(call("bAllowMessages").boolVal(), VARIANT_FALSE);
    std::vector<Variant> path{Variant::bstr("/somewhere/else")};
    callId(2, path, InvokeKind::PropertyPut);
    EXPECT_EQ(call("AppPath").bstrVal().utf8(), "/somewhere/else");
}

// The type information is what a host's browser reads, so it is checked apart from name lookup. It
// lists the first property only as bAllowMessages, although lookup accepts AllowMessageBoxes as
// well.
TEST_F(ControlTest, TypeLibraryListsEveryMemberButTheTestPattern) {
    TypeInfo info;
    ASSERT_EQ(control()->GetTypeInfo(0, 0, &info), S_OK);
    ASSERT_NE(info.iface, nullptr);
    EXPECT_EQ(info.library->majorVersion, 1);
    EXPECT_EQ(info.library->minorVersion, 4);
    EXPECT_EQ(info.library->name, "JBX4700CTRLLib");
    EXPECT_EQ(info.iface->name, "_DJBX4700Ctrl");
    ASSERT_EQ(info.iface->properties.size(), 2u);
    EXPECT_EQ(info.iface->properties[0].name, "bAllowMessages");
    EXPECT_EQ(info.iface->properties[1].name, "AppPath");
    // 45 methods of which the type library shows 44: DISPIDs 3-35, 37-46 and -552.
    ASSERT_EQ(info.iface->methods.size(), 44u);
    // DISPID 36 is missing from the description but can still be called;
    // TestPatternIsReachableByItsDispid covers that side.
    EXPECT_EQ(info.iface->findMethod(36), nullptr);
    DISPID expected = 3;
    // The loop stops one short of the end because AboutBox, with its negative DISPID, breaks the
    // run. Index 32 expects 35; the counter then reaches 36, is moved on to 37 for index 33, and
    // ends at 46 for index 42.
    for (size_t i = 0; i + 1 < info.iface->methods.size(); ++i, ++expected) {
        if (expected == 36) ++expected;
        EXPECT_EQ(info.iface->methods[i].dispid, expected) << info.iface->methods[i].name;
    }
    EXPECT_EQ(info.iface->methods.back().dispid, DISPID_ABOUTBOX);
    EXPECT_EQ(info.iface->methods.back().name, "AboutBox");
    const FuncDesc* password = info.iface->findMethod(40);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->name, "SetHardwareRev");
    ASSERT_EQ(password->params.size(), 2u);
    EXPECT_EQ(password->params[1].name, "szPassword");
}

// Hosts call by DISPID, so every name must answer at its place in the table.
TEST_F(ControlTest, EveryMemberAnswersAtItsDispid) {
    // The position in this list is the DISPID minus one: LoadBlock is third and must answer 3,
    // LoadFrameBufferFromMemBuf is last and must answer 46. Inserting or reordering a name shifts
    // the ones after it. LoadTestPattern keeps place 36 here because lookup by name finds it even
    // though the type information leaves it out.
    const char* names[] = {
        "AllowMessageBoxes", "AppPath", "LoadBlock", "Reset", "Clear", "ClearAndReset", "LoadAndReset",
        "EnableParallel", "Reboot", "GetDevice", "FloatMirrors", "GetUSBStatus", "GetVendorStatus",
        "GetDeviceDescriptor", "GetEndPointDescriptor", "GetConfigDescriptor", "DownloadCode", "ImageToBlocks",
        "GetRevision", "ConvertImage", "LoadFrame", "GetSpeedMode", "LoadResetFrame", "LoadFrameBuffer",
        "GetFirmwareRev", "ClearVariant", "ResetPipe", "AbortPipe", "IsDeviceAttached", "GetActivexRev",
        "GetDriverRev", "VerifyFirmware", "GetOtherConfigDescriptor", "SetEEPromAddress", "GetEEPromAddress",
        "LoadTestPattern", "GetHardwareRev", "GetConfiguration", "SetConfiguration", "SetHardwareRev",
        "LoadImageFileToBuffer", "GetDeviceMulti", "CreateMemBuf", "LoadImageFileToMemBuf", "DeleteMemBuf",
        "LoadFrameBufferFromMemBuf"};
    DISPID expected = 1;
    for (const char* name : names) {
        DISPID id = 0;
        EXPECT_EQ(dispatchLookup(control(), name, &id), S_OK) << name;
        // The counter moves on even when a lookup fails, so one missing name is reported alone and
        // does not put the names after it out of step.
        EXPECT_EQ(id, expected++) << name;
    }
    DISPID about = 0;
    EXPECT_EQ(dispatchLookup(control(), "AboutBox", &about), S_OK);
    EXPECT_EQ(about, DISPID_ABOUTBOX);

    TypeInfo info;
    ASSERT_EQ(control()->GetTypeInfo(0, 0, &info), S_OK);
    EXPECT_EQ(info.library->libid, guidOf("{15AA9B47-31FB-40BA-AF30-7A99B6BA8012}"));
    EXPECT_EQ(info.library->helpString, "JBX4700Ctrl ActiveX Control module");
    EXPECT_EQ(info.library->helpFile, "JBX4700Ctrl.hlp");
    EXPECT_EQ(info.iface->iid, guidOf("{2412CC89-0A9E-464D-A851-5A2A57080594}"));
    EXPECT_EQ(info.iface->helpString, "Dispatch interface for JBX4700Ctrl Control");
    // The event interface is described in the library but has no methods, so a host that looks for
    // events finds the interface and nothing to handle.
    const InterfaceDesc* events = info.library->findInterface(guidOf("{236920E9-CCB6-46FF-BDD6-C293BE5AE99C}"));
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->helpString, "Event interface for JBX4700Ctrl Control");
    EXPECT_TRUE(events->methods.empty());
    ASSERT_EQ(info.library->coclasses.size(), 1u);
    EXPECT_EQ(info.library->coclasses[0].name, "JBX4700Ctrl");
    EXPECT_EQ(info.library->coclasses[0].helpString, "JBX4700Ctrl Control");
    EXPECT_EQ(info.library->coclasses[0].clsid, kControlClsid);
}

TEST_F(ControlTest, TestPatternIsReachableByItsDispid) {
    auto board = plugBoard();
    // The board has to be plugged in before GetDevice, which opens it; without an open board the
    // pattern call returns 0 and sends nothing.
    ASSERT_EQ(i2("GetDevice"), 1);
    // 0x105 is 261, which fits the 16-bit argument but not a byte, so the test can tell that the
    // high part is dropped and 0x05 arrives.
    Variant r = callId(36, {Variant::i2(0x105)});
    EXPECT_EQ(r.iVal(), 1);
    EXPECT_EQ(board->testPattern(), 0x05);  // the low byte of the pattern number
}

TEST_F(ControlTest, MembersTheControlDoesNotOfferAreUnknownNames) {
    for (const char* name : {"ExposeAndReset", "GetFrequency", "SetFrequency", "GetDescriptor"}) {
        DISPID id = 0;
        EXPECT_EQ(dispatchLookup(control(), name, &id), DISP_E_UNKNOWNNAME) << name;
    }
    HRESULT h = S_OK;
    // 47 is the first number after the last member, 46. A lookup by name and a call by number fail
    // with different codes, and hosts may depend on either.
    callId(47, {}, InvokeKind::Method, &h);
    EXPECT_EQ(h, DISP_E_MEMBERNOTFOUND);
}

TEST_F(ControlTest, ArgumentsOfTheWrongKindAreRefusedWithoutHarm) {
    struct Case {
        const char* member;
        std::vector<Variant> args;
        HRESULT expected;
    };
    SafeArray* array = SafeArrayCreateVector(VT_UI1, 0, 4);
    // LoadBlock takes a 16-bit number. "three" holds no number, 70000 is above 32767, and both too
    // few and too many arguments are refused by count. The last two cases put an array where a
    // number and where a file name belong.
    std::vector<Case> cases = {
        {"LoadBlock", {Variant::bstr("three")}, DISP_E_TYPEMISMATCH},
        {"LoadBlock", {Variant::i4(70000)}, DISP_E_OVERFLOW},
        {"LoadBlock", {}, DISP_E_BADPARAMCOUNT},
        {"LoadBlock", {Variant::i2(1), Variant::i2(2)}, DISP_E_BADPARAMCOUNT},
        {"GetUSBStatus", {Variant::i2(1), Variant::array(array)}, DISP_E_TYPEMISMATCH},
        {"DownloadCode", {Variant::array(SafeArrayCreateVector(VT_UI1, 0, 2))}, DISP_E_TYPEMISMATCH},
    };
    for (auto& c : cases) {
        HRESULT h = S_OK;
        // Passing &h makes call() hand back the code instead of failing the test on anything other
        // than S_OK.
        call(c.member, c.args, &h);
        EXPECT_EQ(h, c.expected) << c.member;
    }
    // A text that holds a number is taken as the number, as automation coerces it.
    EXPECT_EQ(call("LoadBlock", {Variant::bstr("3")}).iVal(), 0);  // no board: refused, but called
    // The message comes from the member itself, which shows that "3" was converted and the call
    // got past the argument checks.
    EXPECT_EQ(messages().back(), "The device is not attached");
}

// Text parameters and AppPath take what automation's coercion to text gives: "" for Empty, -1 and 0 for
// Booleans, the digits of a number.
TEST_F(ControlTest, TextParametersTakeAutomationsTextOfTheirArgument) {
    struct Case {
        Variant value;
        const char* text;
    };
    // The by-reference case below points at this variable, so it has to outlive the table. Its
    // text is "-1" because automation's true is the 16-bit value -1.
    Variant held = Variant::boolean(true);
    const Case cases[] = {
        {Variant(), ""},
        {Variant::boolean(true), "-1"},
        {Variant::boolean(false), "0"},
        {Variant::i2(-12), "-12"},
        {Variant::ui1(200), "200"},
        {Variant::bstr("/a/b"), "/a/b"},
        {Variant::byRef(&held), "-1"},
    };
    for (const auto& c : cases) {
        std::vector<Variant> args{c.value};
        callId(2, args, InvokeKind::PropertyPut);
        // Each round overwrites the path set by the one before, and the description of the
        // argument in the failure text tells which case went wrong.
        EXPECT_EQ(call("AppPath").bstrVal().utf8(), c.text) << c.value.describe();
    }

    // An empty file name is a file that cannot be opened, not a type mismatch.
    EXPECT_EQ(call("DownloadCode", {Variant()}).iVal(), 0);
    EXPECT_EQ(messages().back(), "Unable to open firmware source file.");
    // A Boolean password is the text -1: accepted here, so the command goes out (and finds no board).
    ScopedEnv password("JBX_HW_REV_PASSWORD", "-1");
    // The recorder still holds the message of the failed download; it is emptied so that the
    // comparison with a list of exactly one text below counts this call alone.
    recorder_->clear();
    EXPECT_EQ(call("SetHardwareRev", {Variant::i2(3), Variant::boolean(true)}).iVal(), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"The device is not attached"});
    recorder_->clear();
    EXPECT_EQ(call("SetHardwareRev", {Variant::i2(3), Variant::boolean(false)}).iVal(), 0);
    EXPECT_TRUE(messages().empty());  // "0": a wrong password, refused without a word
}

// Every member that needs a board, called without one: its result, and the message only when allowed.
TEST_F(ControlTest, MembersWithoutAnOpenBoard) {
    struct Case {
        const char* member;
        std::vector<Variant> args;
        int result;
        bool message;
    };
    auto ref = [] { return Variant(); };  // by-value stand-ins for the descriptor arrays
    // Rows without a message show which check comes first. A wrong password and a first argument
    // of 3 to GetUSBStatus are refused before the board is looked at, so they stay silent. The
    // return values differ too: GetSpeedMode gives -1 where the others give 0, and EnableParallel
    // reports 1 with no board at all.
    const std::vector<Case> cases = {
        {"LoadBlock", {Variant::i2(1)}, 0, true},
        {"LoadAndReset", {Variant::i2(1)}, 0, true},
        {"Reset", {Variant::i2(256)}, 0, true},
        {"Clear", {Variant::i2(1)}, 0, true},
        {"ClearAndReset", {Variant::i2(1)}, 0, true},
        {"FloatMirrors", {}, 0, true},
        {"LoadTestPattern", {Variant::i2(1)}, 0, true},
        {"LoadFrame", {}, 0, true},
        {"LoadResetFrame", {}, 0, true},
        {"SetEEPromAddress", {Variant::i2(3)}, 0, true},
        {"SetHardwareRev", {Variant::i2(3), Variant::bstr("wavel")}, 0, true},
        {"SetHardwareRev", {Variant::i2(3), Variant::bstr("wrong")}, 0, false},
        {"GetUSBStatus", {Variant::i2(1), Variant::i2(0)}, 0, true},
        {"GetUSBStatus", {Variant::i2(2), Variant::i2(2)}, 0, true},
        {"GetUSBStatus", {Variant::i2(3), Variant::i2(0)}, 0, false},
        {"GetVendorStatus", {}, 0, true},
        {"GetFirmwareRev", {}, 0, true},
        {"GetEEPromAddress", {}, 0, true},
        {"GetHardwareRev", {}, 0, true},
        {"GetSpeedMode", {}, -1, true},
        {"Reboot", {}, 0, true},
        {"GetDeviceDescriptor", {ref()}, 0, true},
        {"GetEndPointDescriptor", {ref(), Variant::i2(2)}, 0, true},
        {"GetEndPointDescriptor", {ref(), Variant::i2(4)}, 0, true},  // the board is tested first
        {"GetConfigDescriptor", {ref()}, 0, true},
        {"GetOtherConfigDescriptor", {ref()}, 0, true},
        {"ResetPipe", {Variant::i2(2)}, 0, true},
        {"ResetPipe", {Variant::i2(3)}, 0, true},
        {"AbortPipe", {Variant::i2(6)}, 0, true},
        {"GetDriverRev", {}, 0, true},
        {"EnableParallel", {Variant::i2(1)}, 1, false},
        {"SetConfiguration", {Variant::i2(0)}, 0, false},
    };
    // The whole table runs twice. Results must be the same in both rounds; switching messages off
    // may silence the text but not change what a member returns.
    for (bool allowed : {true, false}) {
        setMessages(allowed);
        for (const auto& c : cases) {
            // Emptied before each call, so that the count of one below belongs to this row and not
            // to an earlier one.
            recorder_->clear();
            Variant r = call(c.member, c.args);
            // Some members return a 32-bit and others a 16-bit integer, so the field is picked by
            // the type of the result; reading the wrong one would not give a dependable number.
            int value = r.vt() == VT_I4 ? r.lVal() : r.iVal();
            EXPECT_EQ(value, c.result) << c.member;
            if (c.message && allowed) {
                ASSERT_EQ(messages().size(), 1u) << c.member;
                EXPECT_EQ(messages()[0], "The device is not attached") << c.member;
                EXPECT_EQ(recorder_->shown()[0].style, ui::MB_ICONHAND);
            } else {
                EXPECT_TRUE(messages().empty()) << c.member;
            }
        }
    }
    // GetRevision returns text, so it does not fit the integer table; without a board the text is
    // "0".
    Variant revision = call("GetRevision");
    ASSERT_EQ(revision.vt(), VT_BSTR);
    EXPECT_EQ(revision.bstrVal().utf8(), "0");
    EXPECT_EQ(call("IsDeviceAttached").boolVal(), VARIANT_FALSE);
}

// SetUp has already registered the module in the test's own registry, so the first half only reads
// what is there. The second half unregisters and looks for the keys again.
TEST_F(ControlTest, RegistrationRoundTripLeavesNothingBehind) {
    RegistryStore store(registry_.path());
    EXPECT_TRUE(store.keyExists("CLSID\\{3F5D1418-3DE0-437A-A834-28E5314D326E}\\InprocServer32"));
    EXPECT_EQ(store.value("CLSID\\{3F5D1418-3DE0-437A-A834-28E5314D326E}"), "Veltrix 4700 ActiveX");
    EXPECT_EQ(store.value("CLSID\\{3F5D1418-3DE0-437A-A834-28E5314D326E}\\InprocServer32", "ThreadingModel"),
              "Apartment");
    EXPECT_TRUE(store.keyExists("JBX4700CTRL.JBX4700CtrlCtrl.1"));
    EXPECT_TRUE(store.keyExists("TypeLib\\{15AA9B47-31FB-40BA-AF30-7A99B6BA8012}\\1.4"));
    EXPECT_TRUE(store.keyExists("CLSID\\{DE5DE584-63E8-46B2-95C2-6E0DA135E251}"));
    const std::string control = "CLSID\\{3F5D1418-3DE0-437A-A834-28E5314D326E}";
    EXPECT_TRUE(store.keyExists(control + "\\Control"));
    // The status bits are stored as decimal text: 0x20591 is written as "132497".
    EXPECT_EQ(store.value(control + "\\MiscStatus"), std::to_string(0x20591));
    EXPECT_EQ(store.value(control + "\\TypeLib"), "{15AA9B47-31FB-40BA-AF30-7A99B6BA8012}");
    EXPECT_EQ(store.value(control + "\\Version"), "1.4");
    // The value has to end in ", 1": the last match must start three characters before the end, as
    // in "a.so, 1", where the length is 7 and the match is at 4. If the value is missing, rfind
    // gives npos while 0 - 3 wraps to npos - 2, so the comparison still fails.
    EXPECT_EQ(store.value(control + "\\ToolboxBitmap32").value_or("").rfind(", 1"),
              store.value(control + "\\ToolboxBitmap32").value_or("").size() - 3);
    EXPECT_EQ(store.value("CLSID\\{DE5DE584-63E8-46B2-95C2-6E0DA135E251}"), "Veltrix 4700 Property Page");
    EXPECT_TRUE(store.keyExists("JBX4700CTRL.JBX4700CtrlPropPage.1"));
    Guid clsid;
    ASSERT_EQ(CLSIDFromProgID("JBX4700CTRL.JBX4700CtrlCtrl.1", &clsid), S_OK);
    EXPECT_EQ(clsid, kControlClsid);

    ASSERT_EQ(callModuleExport("DllUnregisterServer"), S_OK);
    // The store is opened anew after the unregistration, so nothing the first object may have read
    // earlier can influence the result.
    RegistryStore after(registry_.path());
    EXPECT_FALSE(after.keyExists("CLSID\\{3F5D1418-3DE0-437A-A834-28E5314D326E}"));
    EXPECT_FALSE(after.keyExists("CLSID\\{DE5DE584-63E8-46B2-95C2-6E0DA135E251}"));
    EXPECT_FALSE(after.keyExists("JBX4700CTRL.JBX4700CtrlCtrl.1"));
    EXPECT_FALSE(after.keyExists("TypeLib\\{15AA9B47-31FB-40BA-AF30-7A99B6BA8012}"));
    ComPtr<IDispatch> none;
    // With the keys gone, creation by class must fail too, even though the module file is still in
    // place.
    EXPECT_EQ(CoCreateInstance(kControlClsid, nullptr, IID_IDispatch, none.putVoid()), REGDB_E_CLASSNOTREG);
}

TEST_F(ControlTest, RegistrationFailsWithTheTypeLibraryCodeOnAnUnwritableStore) {
    // /proc/version is a file, so no directory can be made below it, whatever rights the test runs
    // with. The override starts after SetUp, whose registration therefore succeeds in the usual
    // store.
    ScopedEnv unwritable("JBX_CLASS_REGISTRY", "/proc/version/cannot/be/written");
    EXPECT_EQ(callModuleExport("DllRegisterServer"), SELFREG_E_TYPELIB);
    EXPECT_EQ(callModuleExport("DllUnregisterServer"), SELFREG_E_TYPELIB);
}

// Both properties are changed first, so that a value carried over by the save would show up as
// something other than the default after loading.
TEST_F(ControlTest, NeitherPropertySurvivesASaveAndReload) {
    setMessages(false);
    std::vector<Variant> path{Variant::bstr("/elsewhere")};
    callId(2, path, InvokeKind::PropertyPut);

    ComPtr<IPersistPropertyBag> persist;
    ASSERT_EQ(control()->QueryInterface(IID_IPersistPropertyBag, persist.putVoid()), S_OK);
    MemoryPropertyBag bag;
    // The last argument asks for all properties, including those at their defaults, so a bag with
    // one entry means the control does not offer the other two for saving.
    ASSERT_EQ(persist->Save(&bag, true, true), S_OK);
    ASSERT_EQ(bag.values.size(), 1u);  // the version alone
    // The same number as GetActivexRev returns, 65540, with major 1 and minor 4 in the two words.
    EXPECT_EQ(bag.values.begin()->second.lVal(), 0x00010004);

    // createControl makes a second object; control() would return the cached one, which still
    // holds the changed values.
    ComPtr<IDispatch> reloaded = createControl();
    ComPtr<IPersistPropertyBag> reloadedPersist;
    ASSERT_EQ(reloaded->QueryInterface(IID_IPersistPropertyBag, reloadedPersist.putVoid()), S_OK);
    ASSERT_EQ(reloadedPersist->Load(&bag), S_OK);
    // call() goes through control_, so the reloaded object is put there before its properties are
    // read.
    control_ = reloaded;
    EXPECT_EQ(call("AllowMessageBoxes").boolVal(), VARIANT_TRUE);
    EXPECT_EQ(call("AppPath").bstrVal().utf8(), std::filesystem::current_path().string());
}

// What a container asks before it places the control: the property pages to show (one page, which the
// module creates), the type name and the status bits, the same as the registration holds.
TEST_F(ControlTest, NamesItsPropertyPageTypeNameAndMiscStatus) {
    ComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(control()->QueryInterface(IID_ISpecifyPropertyPages, specify.putVoid()), S_OK);
    std::vector<Guid> pages;
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    // The identifier has to match the class the module registers for its page, or a container
    // would be sent to a class it cannot create; the creation below proves the link.
    ASSERT_EQ(pages, std::vector<Guid>{guidOf("{DE5DE584-63E8-46B2-95C2-6E0DA135E251}")});
    ComPtr<IPropertyPage> page;
    EXPECT_EQ(CoCreateInstance(pages[0], nullptr, ui::IID_IPropertyPage, page.putVoid()), S_OK);
    EXPECT_TRUE(page);

    ComPtr<IOleObject> object;
    ASSERT_EQ(control()->QueryInterface(IID_IOleObject, object.putVoid()), S_OK);
    RegistryStore store(registry_.path());
    const std::string classKey = "CLSID\\" + kControlClsid.toString();
    // The control gives one name for all three forms, and it has to equal the default value of its
    // class key, where a container can read it without creating the object.
    for (uint32_t form : {USERCLASSTYPE_FULL, USERCLASSTYPE_SHORT, USERCLASSTYPE_APPNAME}) {
        std::string name;
        ASSERT_EQ(object->GetUserType(form, &name), S_OK);
        EXPECT_EQ(name, "Veltrix 4700 ActiveX") << form;
        EXPECT_EQ(store.value(classKey), name);
    }
    uint32_t status = 0;
    ASSERT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, 0x20591u);
    // The registry holds the bits as text and the object returns them as a number, so a change to
    // one needs the same change to the other.
    EXPECT_EQ(store.value(classKey + "\\MiscStatus"), std::to_string(status));
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, nullptr), E_POINTER);
    EXPECT_EQ(specify->GetPages(nullptr), E_POINTER);
}

TEST_F(ControlTest, DrawsAWhiteFieldWithAnInscribedEllipse) {
    ComPtr<IViewObject> view;
    ASSERT_EQ(control()->QueryInterface(IID_IViewObject, view.putVoid()), S_OK);
    QImage image(100, 60, QImage::Format_RGB32);
    // Red is a colour the control does not use, so a pixel that reads white was painted and not
    // left over.
    image.fill(Qt::red);
    {
        // The inner block ends the painter before the pixels are read, so drawing on the image is
        // finished by then.
        QPainter painter(&image);
        ASSERT_EQ(view->Draw(&painter, 0, 0, 100, 60), S_OK);
    }
    // For a 100 by 60 ellipse centred at (50, 30), the point (1, 1) gives (49/50)² + (29/30)²,
    // about 1.89. Above 1 is outside, so the white here shows that the whole rectangle is filled
    // and not just the ellipse.
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));   // a corner outside the ellipse: white fill
    EXPECT_EQ(image.pixel(50, 30), qRgb(255, 255, 255));  // the middle
    EXPECT_EQ(image.pixel(50, 0), qRgb(0, 0, 0));         // the outline touches the top edge
}

TEST_F(ControlTest, ModuleCanUnloadOnlyWithoutObjects) {
    control();
    // RTLD_NOLOAD returns a handle only if the module is already in the process, so control() must
    // run first. The handle still counts as a reference, which dlclose gives back at the end.
    void* module = dlopen(JBX_CTRL_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);  // loaded by the creation above
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);
    // control_ holds the test's one reference to the object; releasing it destroys the control and
    // lets the answer change from S_FALSE to S_OK.
    control_.reset();
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(module);
}

TEST_F(ControlTest, ExportsOnlyTheFourEntryPoints) {
    void* module = dlopen(JBX_CTRL_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer", "DllGetClassObject", "DllCanUnloadNow"})
        EXPECT_NE(dlsym(module, name), nullptr) << name;
    // This is the mangled name of LoadBlock(short) in the control's class. It stands for the C++
    // symbols that must stay hidden; if the class, namespace or signature changes, the string has
    // to follow, or the lookup finds nothing for the wrong reason.
    EXPECT_EQ(dlsym(module, "_ZN3jbx16CJBX4700CtrlCtrl9LoadBlockEs"), nullptr);
    dlclose(module);
}

}  // namespace
}  // namespace jbxtest
