// Creation by class through a real in-process server module, late binding on the object it makes, and
// unloading the module once nothing of it is alive.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "../support/module_export.h"
#include "automation/registry.h"
#include "automation/server.h"
#include "test_server_ids.h"
#include "test_support.h"

using namespace automation;

namespace {

// Calls one export of the test module as the registration command calls it.
HRESULT callExport(const char* name) { return jbxtest::callModuleExport(JBX_TEST_SERVER, name); }

// RTLD_NOLOAD gives a handle only if the module is already in the process. That handle counts as a
// reference, so it is closed at once; otherwise the question itself would keep the module loaded.
bool moduleLoaded() {
    void* h = dlopen(JBX_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// Each test starts with the server registered by its own export and ends by unloading what is no
// longer used. registry_ is a member, so it exists before SetUp writes the registration and until
// after TearDown.
class CreationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(callExport("DllRegisterServer"), S_OK); }
    void TearDown() override { CoFreeUnusedLibraries(); }

    // Uses EXPECT because an ASSERT cannot return from a function with a result. On failure the
    // caller gets an empty pointer and has to check it before use.
    ComPtr<IDispatch> create() {
        ComPtr<IDispatch> object;
        EXPECT_EQ(CoCreateInstance(testserver::kClsid, nullptr, IID_IDispatch, object.putVoid()), S_OK);
        return object;
    }
    // Takes a path as it stands, whether or not a usable module is there, which is what the
    // failure tests need. A failed ASSERT leaves this helper, not the test that called it.
    void registerClassAt(const Guid& clsid, const std::string& module) {
        ClassRegistration r;
        r.clsid = clsid;
        r.modulePath = module;
        ASSERT_EQ(RegisterClass(r), S_OK);
    }

    autotest::TempRegistry registry_;
};

TEST_F(CreationTest, SelfRegistrationRecordsTheModule) {
    RegistryStore store(registry_.path());
    // The registry is expected to hold the resolved absolute path, so the build's path is resolved
    // the same way before comparing.
    char real[PATH_MAX];
    ASSERT_NE(realpath(JBX_TEST_SERVER, real), nullptr);
    EXPECT_EQ(store.value("CLSID\\" + testserver::kClsid.toString() + "\\InprocServer32"), real);
    EXPECT_TRUE(store.keyExists("TypeLib\\" + testserver::kLibId.toString() + "\\2.1"));
    Guid clsid;
    ASSERT_EQ(CLSIDFromProgID(testserver::kProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, testserver::kClsid);

    ASSERT_EQ(callExport("DllUnregisterServer"), S_OK);
    // A second store is opened so that the checks read the registry as it is after the removal,
    // not what the first store may have read before it.
    RegistryStore after(registry_.path());
    EXPECT_FALSE(after.keyExists("CLSID\\" + testserver::kClsid.toString()));
    EXPECT_FALSE(after.keyExists(testserver::kProgId));
    EXPECT_FALSE(after.keyExists("TypeLib\\" + testserver::kLibId.toString()));
    EXPECT_EQ(callExport("DllUnregisterServer"), SELFREG_E_TYPELIB);  // nothing left to remove
}

TEST_F(CreationTest, ModuleExportsOnlyTheFourEntryPoints) {
    void* module = dlopen(JBX_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    for (const char* name : {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(dlsym(module, name), nullptr) << name;
    // A name inside the module that must not be found from outside: a lookup that succeeds here
    // means the export list has grown.
    EXPECT_EQ(dlsym(module, "jbxTestServerHiddenHelper"), nullptr);
    dlclose(module);
}

TEST_F(CreationTest, CreatedObjectAnswersByNameAndByDispid) {
    ComPtr<IDispatch> object = create();
    ASSERT_TRUE(object);

    DISPID value = 0, fill = 0;
    // The spelling differs from the member names on purpose: lookup by name must ignore case.
    ASSERT_EQ(dispatchLookup(object.get(), "VALUE", &value), S_OK);
    ASSERT_EQ(dispatchLookup(object.get(), "fill", &fill), S_OK);
    EXPECT_EQ(value, testserver::kDispidValue);
    EXPECT_EQ(fill, testserver::kDispidFill);
    // Starts at 0 so that DISPID_UNKNOWN afterwards proves the failed lookup wrote its answer.
    DISPID unknown = 0;
    EXPECT_EQ(dispatchLookup(object.get(), "ExposeAndReset", &unknown), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(unknown, DISPID_UNKNOWN);
    // The first name is the member and the rest are its arguments, numbered from 0: "byte" is the
    // second argument of Fill and gets 1. One unknown name fails the call, yet the names that were
    // found keep their ids.
    const std::string names[] = {"Fill", "byte", "nope"};
    DISPID ids[3] = {};
    EXPECT_EQ(object->GetIDsOfNames(names, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], testserver::kDispidFill);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);

    // The value goes in as text and comes back as 41 without quotes, while a string is described
    // with quotes, as "text" is further down. So the property converted it to a number.
    std::vector<Variant> put{Variant::bstr("41")};
    ASSERT_EQ(dispatchCall(object.get(), value, InvokeKind::PropertyPut, put, nullptr), S_OK);
    std::vector<Variant> none;
    Variant result;
    ASSERT_EQ(dispatchCall(object.get(), value, InvokeKind::PropertyGet, none, &result), S_OK);
    EXPECT_EQ(result.describe(), "41");

    // A byte array filled in place through a by-reference argument.
    Variant buffer = Variant::array(SafeArrayCreateVector(VT_UI1, 0, 3));
    std::vector<Variant> args{Variant::byRef(&buffer), Variant::i2(7)};
    ASSERT_EQ(dispatchCall(object.get(), fill, InvokeKind::Method, args, &result), S_OK);
    EXPECT_EQ(result.describe(), "3");
    EXPECT_EQ(buffer.describe(), "array(VT_UI1)[0..2] {7, 7, 7}");

    // A wrong kind in the by-reference slot is answered, not touched; a bad plain argument is refused.
    Variant notAnArray = Variant::bstr("text");
    args = {Variant::byRef(&notAnArray), Variant::i2(1)};
    ASSERT_EQ(dispatchCall(object.get(), fill, InvokeKind::Method, args, &result), S_OK);
    EXPECT_EQ(result.describe(), "0");
    EXPECT_EQ(notAnArray.describe(), "\"text\"");
    // 256 is one more than a byte can hold, so the conversion overflows and the call fails, unlike
    // the wrong array kind above, which gives a normal answer of 0.
    args = {Variant::byRef(&buffer), Variant::i2(256)};
    EXPECT_EQ(dispatchCall(object.get(), fill, InvokeKind::Method, args, &result), DISP_E_OVERFLOW);
    EXPECT_EQ(dispatchCall(object.get(), 99, InvokeKind::Method, none, &result), DISP_E_MEMBERNOTFOUND);
}

TEST_F(CreationTest, CreationByProgIdAndThroughTheFactory) {
    Guid clsid;
    // CLSIDFromString is given a ProgID here, not a braced GUID, and must resolve it too.
    ASSERT_EQ(CLSIDFromString(testserver::kProgId, &clsid), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(clsid, IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<IDispatch> a, b;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, a.putVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, b.putVoid()), S_OK);
    EXPECT_NE(a.get(), b.get());
    ComPtr<IUnknown> unknown;
    // The created object is asked for an interface that belongs to the factory. The call must fail
    // and leave the pointer empty.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, unknown.putVoid()), E_NOINTERFACE);
    EXPECT_FALSE(unknown);
    // A non-null outer object asks for aggregation, which this factory refuses whatever interface
    // is wanted.
    autotest::CountingObject outer;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IDispatch, unknown.putVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoGetClassObject(clsid, IID_IDispatch, unknown.putVoid()), E_NOINTERFACE);
}

TEST_F(CreationTest, FailuresNameTheirCause) {
    ComPtr<IDispatch> object;
    const Guid unregistered = guidOf("{99999999-0000-0000-0000-000000000001}");
    EXPECT_EQ(CoCreateInstance(unregistered, nullptr, IID_IDispatch, object.putVoid()), REGDB_E_CLASSNOTREG);

    // Where the class was looked for, and how to put it there.
    EXPECT_EQ(lastRegistryError(), "class {99999999-0000-0000-0000-000000000001} is not registered in the class "
                                   "registry " + registry_.path() +
                                       "; register its module with \"jbx-regsvr <module.so>\" (the setting "
                                       "JBX_CLASS_REGISTRY names the registry)");

    // The class is registered but its file does not exist, so the error moves from the class to
    // the module, and the text carries the path and the system's reason.
    const Guid missing = guidOf("{99999999-0000-0000-0000-000000000002}");
    registerClassAt(missing, registry_.dir() + "/no-such-module.so");
    EXPECT_EQ(CoCreateInstance(missing, nullptr, IID_IDispatch, object.putVoid()), CO_E_DLLNOTFOUND);
    EXPECT_EQ(lastRegistryError(), registry_.dir() + "/no-such-module.so: No such file or directory");
    // A success between two failures must clear the stored cause, or a later caller would read the
    // reason of an older call.
    ASSERT_EQ(CoCreateInstance(testserver::kClsid, nullptr, IID_IDispatch, object.putVoid()), S_OK);
    EXPECT_EQ(lastRegistryError(), "") << "a cause left over from the call before";
    // Emptied so that the check at the end of the failing calls can show that none of them left an
    // object behind.
    object.reset();

    // A relative path would load whatever the current folder holds; it is refused.
    const Guid relative = guidOf("{99999999-0000-0000-0000-000000000003}");
    registerClassAt(relative, "libjbx_automation.so");
    EXPECT_EQ(CoCreateInstance(relative, nullptr, IID_IDispatch, object.putVoid()), CO_E_DLLNOTFOUND);

    const Guid noExport = guidOf("{99999999-0000-0000-0000-000000000004}");
    // This library exists and can be loaded, but it does not serve as a class module, so the error
    // is CO_E_ERRORINDLL and not CO_E_DLLNOTFOUND.
    registerClassAt(noExport, JBX_AUTOMATION_LIBRARY);
    EXPECT_EQ(CoCreateInstance(noExport, nullptr, IID_IDispatch, object.putVoid()), CO_E_ERRORINDLL);

    const Guid notServed = guidOf("{99999999-0000-0000-0000-000000000005}");
    char real[PATH_MAX];
    ASSERT_NE(realpath(JBX_TEST_SERVER, real), nullptr);
    // A good module registered under a class id it does not know: loading succeeds and the
    // module's own refusal comes back to the caller.
    registerClassAt(notServed, real);
    EXPECT_EQ(CoCreateInstance(notServed, nullptr, IID_IDispatch, object.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(object);

    EXPECT_EQ(CoCreateInstance(testserver::kClsid, nullptr, IID_IDispatch, nullptr), E_POINTER);
}

TEST_F(CreationTest, AClassOfAnEmptyOrDamagedRegistry) {
    ComPtr<IDispatch> object;
    // SetUp has registered the class, so the creation below can fail only if the registry file is
    // looked at again and not remembered.
    std::filesystem::remove(registry_.path());
    EXPECT_EQ(CoCreateInstance(testserver::kClsid, nullptr, IID_IDispatch, object.putVoid()), REGDB_E_CLASSNOTREG);
    EXPECT_NE(lastRegistryError().find(registry_.path() + ", which does not exist;"), std::string::npos)
        << lastRegistryError();
    Guid clsid;
    EXPECT_EQ(CLSIDFromProgID(testserver::kProgId, &clsid), CO_E_CLASSSTRING);
    EXPECT_NE(lastRegistryError().find(std::string("\"") + testserver::kProgId + "\" is not registered"),
              std::string::npos)
        << lastRegistryError();

    // The first line is a comment and the second opens a key without closing it, hence ":2:" in
    // the message. A damaged registry gives REGDB_E_READREGDB, which tells it apart from a class
    // that is merely absent.
    autotest::writeFile(registry_.path(), "; hand-edited\n[CLSID\\{X}\n");
    EXPECT_EQ(CoCreateInstance(testserver::kClsid, nullptr, IID_IDispatch, object.putVoid()), REGDB_E_READREGDB);
    EXPECT_EQ(lastRegistryError(), registry_.path() + ":2: key line without closing ']'");
}

// A registered module that is not a whole module is refused with the reason before the loader sees it:
// a module cut short would fault inside the loader, a FIFO would hang it.
TEST_F(CreationTest, ModulesAreCheckedBeforeLoading) {
    const std::string image = autotest::readFile(JBX_TEST_SERVER);
    ASSERT_GT(image.size(), 4096u);
    const std::string dir = registry_.dir();
    // Two pages: the headers and the first segment, while the code lies further on.
    autotest::writeFile(dir + "/cut.so", image.substr(0, 8192));
    // 100 bytes hold the whole 64-byte ELF header but not the program headers that follow, while
    // the 10 bytes of the next file do not even hold the ELF header. Each length reaches a
    // different check.
    autotest::writeFile(dir + "/headers-only.so", image.substr(0, 100));
    autotest::writeFile(dir + "/magic-only.so", image.substr(0, 10));
    autotest::writeFile(dir + "/empty.so", "");
    autotest::writeFile(dir + "/text.so", "#!/bin/sh\necho not a module\n");
    // Byte 4 of an ELF file gives its class. This file is cut short as well, so the expected
    // reason also fixes the order: the class is checked before the length of the contents.
    std::string wrongClass = image.substr(0, 4096);
    wrongClass[4] = 1;  // ELFCLASS32
    autotest::writeFile(dir + "/32bit.so", wrongClass);
    // No process writes to this FIFO, so a plain open for reading would wait forever; the file's
    // type has to be checked without that.
    ASSERT_EQ(mkfifo((dir + "/fifo.so").c_str(), 0600), 0);
    std::filesystem::create_directory(dir + "/folder.so");

    struct Case {
        const char* file;
        std::string reason;
    };
    // Each reason is the start of a message, cut off where sizes that depend on the build would
    // follow.
    const Case cases[] = {
        {"cut.so", "the module is cut short: 8192 of the "},
        {"headers-only.so", "the module is cut short: 100 bytes, its program headers end at byte "},
        {"magic-only.so", "the module is cut short: 10 bytes, less than its ELF header"},
        {"empty.so", "not a module: the file holds 0 bytes"},
        {"text.so", "not a module (no ELF header)"},
        {"32bit.so", "not a 64-bit module"},
        {"fifo.so", "not a regular file"},
        {"folder.so", "not a regular file"},
    };
    uint32_t n = 0x10;
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.file;
        Guid clsid = testserver::kClsid;
        // Each case gets a class id of its own, 0x99999910 for the first and 0x99999911 for the
        // next, so no case can be answered by the registration of another.
        clsid.data1 = 0x99999900 + n++;
        registerClassAt(clsid, path);
        ComPtr<IDispatch> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, IID_IDispatch, object.putVoid()), CO_E_DLLNOTFOUND) << c.file;
        // rfind with position 0 matches at the start alone, so this checks that the message begins
        // with the path and the reason.
        EXPECT_EQ(lastRegistryError().rfind(path + ": " + c.reason, 0), 0u) << lastRegistryError();
        std::string why;
        // The check alone, the loader and the creation must all refuse the file. The text compared
        // is the one loadModule wrote last, so a direct caller and a COM caller read the same
        // reason.
        EXPECT_FALSE(checkModuleFile(path, &why));
        EXPECT_EQ(loadModule(path, &why), nullptr);
        EXPECT_EQ(why, lastRegistryError());
    }
    std::string why;
    // The counterpart: the whole module passes the same check, so the refusals above come from the
    // damage done to the copies.
    EXPECT_TRUE(checkModuleFile(JBX_TEST_SERVER, &why)) << why;
}

// A module that others could change is never loaded: the registry names it, but its owner and mode
// decide, and the refusal says both.
TEST_F(CreationTest, AModuleOthersCanChangeIsRefused) {
    const std::string image = autotest::readFile(JBX_TEST_SERVER);
    const std::string module = registry_.dir() + "/copy.so";
    struct Case {
        mode_t mode;
        uid_t owner;  // -1: the caller
        std::string reason;
    };
    const Case cases[] = {
        {0775, uid_t(-1), "refused: writable by its group (owner "},
        {0757, uid_t(-1), "refused: writable by others (owner "},
        {0755, 65534, "refused: owned by another user (owner "},
    };
    uint32_t n = 0x40;
    for (const Case& c : cases) {
        // Without root the case of a foreign owner is skipped, and the two cases about the mode
        // still run.
        if (c.owner != uid_t(-1) && geteuid() != 0) continue;  // only root can give a file away
        SCOPED_TRACE(std::to_string(c.mode));
        // Removing the file first gives a new one owned by the caller; writing over the old one
        // would keep its owner and mode.
        std::filesystem::remove(module);
        autotest::writeFile(module, image);
        // The mode is set after writing, because the umask may take bits away from a newly created
        // file.
        ASSERT_EQ(chmod(module.c_str(), c.mode), 0);
        if (c.owner != uid_t(-1)) {
            ASSERT_EQ(chown(module.c_str(), c.owner, uid_t(-1)), 0);
        }
        Guid clsid = testserver::kClsid;
        clsid.data1 = 0x99999900 + n++;
        registerClassAt(clsid, module);
        ComPtr<IDispatch> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, IID_IDispatch, object.putVoid()), CO_E_DLLNOTFOUND);
        EXPECT_EQ(lastRegistryError().rfind(module + ": " + c.reason, 0), 0u) << lastRegistryError();
        char mode[16];
        // Four octal digits with a leading zero: mode 0775 is looked for as ", mode 0775)".
        std::snprintf(mode, sizeof mode, ", mode %04o)", unsigned(c.mode));
        EXPECT_NE(lastRegistryError().find(mode), std::string::npos) << lastRegistryError();
        std::string why;
        EXPECT_EQ(loadModule(module, &why), nullptr);
        EXPECT_EQ(why, lastRegistryError());
    }
    // The same copy, once only its owner can write it, loads.
    std::filesystem::remove(module);
    autotest::writeFile(module, image);
    ASSERT_EQ(chmod(module.c_str(), 0755), 0);
    std::string why;
    EXPECT_TRUE(checkModuleFile(module, &why)) << why;

    // A registry that others can change names nothing at all: creation fails with the registry's reason.
    ASSERT_EQ(chmod(registry_.path().c_str(), 0666), 0);
    ComPtr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(testserver::kClsid, nullptr, IID_IDispatch, object.putVoid()), REGDB_E_READREGDB);
    EXPECT_EQ(lastRegistryError().rfind(registry_.path() + ": refused: writable by its group and by others", 0), 0u)
        << lastRegistryError();
    ASSERT_EQ(chmod(registry_.path().c_str(), 0644), 0);
}

TEST_F(CreationTest, ModuleStaysLoadedWhileAnythingOfItLives) {
    // Needs a process in which no earlier test left the module loaded; TearDown sees to that once
    // a test's objects are gone.
    ASSERT_FALSE(moduleLoaded());
    ComPtr<IDispatch> object = create();
    ASSERT_TRUE(moduleLoaded());
    // Asking to free unused modules must do nothing while the object lives, as its code is in the
    // module.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(moduleLoaded());

    // A factory, and a lock on it, keep the module as an object does.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(testserver::kClsid, IID_IClassFactory, factory.putVoid()), S_OK);
    // The object goes while the factory stays, so the factory alone has to hold the module.
    object.reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(moduleLoaded());
    ASSERT_EQ(factory->LockServer(true), S_OK);
    // Now neither object nor factory is left, and the lock alone has to hold the module.
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(moduleLoaded());

    // The lock belongs to the module and not to the factory that took it, so a new factory can
    // release it. After that nothing is left and the module may go.
    ASSERT_EQ(CoGetClassObject(testserver::kClsid, IID_IClassFactory, factory.putVoid()), S_OK);
    ASSERT_EQ(factory->LockServer(false), S_OK);
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(moduleLoaded());

    // Created again after unloading: loaded afresh.
    object = create();
    EXPECT_TRUE(object);
}

TEST_F(CreationTest, FreeingUnusedModulesDuringACreationKeepsThatModule) {
    char real[PATH_MAX];
    ASSERT_NE(realpath(JBX_TEST_SERVER, real), nullptr);
    // SetUp's own registration does not matter here: this second class of the same module is
    // registered by hand under the resolved path.
    registerClassAt(testserver::kClsidFreeing, real);
    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(testserver::kClsidFreeing, nullptr, IID_IDispatch, object.putVoid()), S_OK);
    ASSERT_TRUE(moduleLoaded());
    std::vector<Variant> none;
    Variant result;
    // Calling into the object runs code of the module, so it would fault if the module had been
    // unloaded while the object was being made.
    EXPECT_EQ(dispatchCall(object.get(), testserver::kDispidValue, InvokeKind::PropertyGet, none, &result), S_OK);
    EXPECT_EQ(result.describe(), "0");
    // Whatever protected the module during the creation must have ended with it: once the object
    // is gone, the module unloads as usual.
    object.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(moduleLoaded());
}

// The factory of the server pieces, without any module: counts and creation errors.
struct Widget {
    static int made;
    static HRESULT create(IUnknown*, const Guid&, void** object) {
        ++made;
        *object = nullptr;
        return E_NOINTERFACE;
    }
};
int Widget::made = 0;

TEST(ClassFactory, CountsInTheModuleWhileAlive) {
    ModuleCounter counter;
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject<Widget>(counter, IID_IClassFactory, factory.putVoid()), S_OK);
    EXPECT_EQ(counter.count(), 1);
    // Starts as a non-null value, so the null checked below must have been written by the failed
    // creation.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(Widget::made, 1);
    // Widget::create writes through its pointer, so the factory has to turn a null one away before
    // calling it.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, nullptr), E_POINTER);
    factory->LockServer(true);
    // One for the living factory and one for the lock; releasing both brings the count back to 0.
    EXPECT_EQ(counter.count(), 2);
    factory->LockServer(false);
    factory.reset();
    EXPECT_EQ(counter.count(), 0);

    ComPtr<IDispatch> wrong;
    // A factory that lacks the requested interface must not stay counted, or its module could
    // never be unloaded.
    EXPECT_EQ(getClassObject<Widget>(counter, IID_IDispatch, wrong.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
