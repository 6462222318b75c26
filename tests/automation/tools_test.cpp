// The two commands: the call syntax of jbx-dispcall, its session against a real object, and both
// commands run as processes against the test server with a private class registry.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "../support/module_export.h"
#include "automation/registry.h"
#include "call_script.h"
#include "test_server_ids.h"
#include "test_support.h"

using namespace automation;
using dispcall::Arg;
using dispcall::Call;

namespace {

// ---- the call syntax ----

TEST(CallSyntax, WellFormedCalls) {
    // One text with what the parser must make of it: the form of the call, the name and the number
    // of arguments. Names of variables are expected without their &, names given by number with
    // their #.
    struct Case {
        const char* text;
        Call::Form form;
        const char* name;
        size_t args;
    };
    // Punctuation decides the form: AboutBox() is an invocation with no arguments, while a bare
    // GetDevice is a get. A value after = counts as the single argument of a put. A leading & at
    // the top level means a variable, to be shown or, with =, set.
    const Case cases[] = {
        {"GetDevice", Call::Form::Get, "GetDevice", 0},
        {"  AppPath  ", Call::Form::Get, "AppPath", 0},
        {"AppPath=\"/tmp\"", Call::Form::Put, "AppPath", 1},
        {"AllowMessageBoxes = false", Call::Form::Put, "AllowMessageBoxes", 1},
        {"LoadBlock(3)", Call::Form::Invoke, "LoadBlock", 1},
        {"AboutBox()", Call::Form::Invoke, "AboutBox", 0},
        {"GetUSBStatus(1, -2)", Call::Form::Invoke, "GetUSBStatus", 2},
        {"#36(5)", Call::Form::Invoke, "#36", 1},
        {"#-552", Call::Form::Get, "#-552", 0},
        {"#1=true", Call::Form::Put, "#1", 1},
        {"LoadFrameBuffer(&buf=bytes(98305))", Call::Form::Invoke, "LoadFrameBuffer", 1},
        {"ConvertImage(\"a \\\"b\\\".bmp\", \"c.jbx\", 0x1)", Call::Form::Invoke, "ConvertImage", 3},
        {"ClearVariant(&d)", Call::Form::Invoke, "ClearVariant", 1},
        {"F(empty, TRUE, 70000)", Call::Form::Invoke, "F", 3},
        {"&buf", Call::Form::ShowVar, "buf", 0},
        {"&buf[0..15]", Call::Form::ShowVar, "buf", 0},
        {"&buf[ 7 ]", Call::Form::ShowVar, "buf", 0},
        {"&n=5", Call::Form::SetVar, "n", 1},
    };
    for (const auto& c : cases) {
        std::string error;
        auto call = dispcall::parseCall(c.text, &error);
        ASSERT_TRUE(call) << c.text << ": " << error;
        EXPECT_EQ(call->form, c.form) << c.text;
        EXPECT_EQ(call->name, c.name) << c.text;
        EXPECT_EQ(call->args.size(), c.args) << c.text;
    }

    // The error pointer may be null when the caller does not want the reason.
    auto frame = dispcall::parseCall("LoadFrameBuffer(&buf=bytes(98305))", nullptr);
    ASSERT_EQ(frame->args[0].kind, Arg::Kind::Reference);
    EXPECT_EQ(frame->args[0].text, "buf");
    // The starting value of a reference is an argument of its own, kept in a list that holds one
    // entry here.
    ASSERT_EQ(frame->args[0].init.size(), 1u);
    EXPECT_EQ(frame->args[0].init[0].kind, Arg::Kind::Bytes);
    // For bytes(n) the integer is the length to allocate, not a content.
    EXPECT_EQ(frame->args[0].init[0].integer, 98305);

    // The doubled backslashes reach the parser as single ones: \" becomes a quote and \x41 the
    // letter A. The number 0x1F is read as hexadecimal, 31.
    auto text = dispcall::parseCall("ConvertImage(\"a \\\"b\\\".bmp\\x41\", \"c\", 0x1F)", nullptr);
    EXPECT_EQ(text->args[0].text, "a \"b\".bmpA");
    EXPECT_EQ(text->args[2].integer, 31);

    auto range = dispcall::parseCall("&buf[2..5]", nullptr);
    // Both ends of a range are inclusive and stored as written.
    EXPECT_EQ(range->first, 2);
    EXPECT_EQ(range->last, 5);
    // The number after # is parsed as well as kept in the name, so the session needs no lookup for
    // it.
    EXPECT_EQ(dispcall::parseCall("#36(5)", nullptr)->dispid, 36);
}

TEST(CallSyntax, MalformedCallsSayWhy) {
    // Several entries sit just past a limit: 2147483648 is one more than a 32-bit signed integer
    // holds, \x4 has one digit where two are needed, 3..1 runs backwards, and &v=&w tries to start
    // one variable from another.
    const char* bad[] = {
        "",
        "   ",
        "LoadBlock(",
        "LoadBlock(3",
        "LoadBlock(3,)",
        "LoadBlock(3) extra",
        "LoadBlock 3",
        "3Load",
        "#",
        "#x",
        "#99999999999",
        "Name=",
        "F(\"unterminated)",
        "F(\"bad escape \\q\")",
        "F(\"\\x4\")",
        "F(2147483648)",
        "F(12abc)",
        "F(maybe)",
        "F(bytes)",
        "F(bytes(-1))",
        "F(bytes(99999999999))",
        "F(&)",
        "F(&v=&w)",
        "&",
        "&v[",
        "&v[3..1]",
        "&v[1..]",
        "&v(1)",
    };
    // A refusal must come with a reason, since the command has nothing else to show its user.
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(dispcall::parseCall(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// ---- a session against the test server, in this process ----

HRESULT callExport(const char* name) { return jbxtest::callModuleExport(JBX_TEST_SERVER, name); }

// Runs the texts in one session, so a variable made by one call is there for the next, and returns
// all they printed. A text that does not parse ends the run, and only its error is returned, which
// then fails the comparison in the test.
std::string runCalls(IDispatch* object, std::initializer_list<const char*> texts) {
    dispcall::Session session(object);
    std::ostringstream out;
    for (const char* text : texts) {
        std::string error;
        auto call = dispcall::parseCall(text, &error);
        if (!call) return std::string("parse error: ") + text + ": " + error;
        session.run(*call, out);
    }
    return out.str();
}

// Gives each test a fresh object from the real server module, found through a registry of its own.
// The object lives in this process, so a test can hold several sessions against the same one.
class DispcallSession : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: creating the object looks up the module's path in the registry that
        // this call fills.
        ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
        ASSERT_EQ(CoCreateInstance(testserver::kClsid, nullptr, IID_IDispatch, object_.putVoid()), S_OK);
    }
    void TearDown() override {
        // The object must go before the libraries are freed. While it lives, the module's count is
        // above zero, DllCanUnloadNow answers S_FALSE and the module stays loaded.
        object_.reset();
        CoFreeUnusedLibraries();
    }
    autotest::TempRegistry registry_;
    ComPtr<IDispatch> object_;
};

TEST_F(DispcallSession, PrintsResultsErrorsAndReferences) {
    // Names match without regard to case, and the string "12" is converted to the number that #1
    // then reads. The server marks a bad argument from zero; the output counts from one, so index
    // 0 prints as argument 1.
    EXPECT_EQ(runCalls(object_.get(), {"Value", "value=\"12\"", "#1", "Value(1)", "Value=\"x\""}),
              "Value -> 0\n"
              "value=\"12\" -> S_OK\n"
              "#1 -> 12\n"
              "Value(1) -> DISP_E_BADPARAMCOUNT\n"
              "Value=\"x\" -> DISP_E_TYPEMISMATCH (argument 1)\n");
    // A variable passed by reference is printed after its call. The unset variable fresh receives
    // the server's default four bytes, while n holds a number and is left alone. A range reaching
    // past the last index, such as 2..3 of 0..2, is refused whole. Without its &, n is looked up
    // as a member of the object.
    EXPECT_EQ(runCalls(object_.get(), {"Fill(&buf=bytes(3), 9)", "&buf", "&buf[1]", "&buf[0..2]", "&buf[2..3]",
                                       "Fill(&fresh, 1)", "Fill(&n=5, 1)", "n"}),
              "Fill(&buf=bytes(3), 9) -> 3\n"
              "buf = array(VT_UI1)[0..2] {9, 9, 9}\n"
              "buf = array(VT_UI1)[0..2] {9, 9, 9}\n"
              "buf[1] = 9\n"
              "buf[0..2] = {9, 9, 9}\n"
              "&buf[2..3] -> DISP_E_BADINDEX\n"
              "Fill(&fresh, 1) -> 4\n"
              "fresh = array(VT_UI1)[0..3] {1, 1, 1, 1}\n"
              "Fill(&n=5, 1) -> 0\n"
              "n = 5\n"
              "n -> DISP_E_UNKNOWNNAME (the object has no member named \"n\")\n");
    // A number after # goes straight to Invoke, so an unknown one is a missing member, not an
    // unknown name. The failed Fill still prints b, which shows that it stayed empty, and indexing
    // a string is a type mismatch.
    EXPECT_EQ(runCalls(object_.get(), {"ExposeAndReset", "#77(1)", "Fill(&b, 256)", "&x=\"t\"", "&x[0]"}),
              "ExposeAndReset -> DISP_E_UNKNOWNNAME (the object has no member named \"ExposeAndReset\")\n"
              "#77(1) -> DISP_E_MEMBERNOTFOUND\n"
              "Fill(&b, 256) -> DISP_E_OVERFLOW (argument 2)\n"
              "b = empty\n"
              "x = \"t\"\n"
              "&x[0] -> DISP_E_TYPEMISMATCH\n");
}

TEST_F(DispcallSession, LargeByteArraysAreNamedNotListed) {
    // The last index is 98305 - 1 = 98304. The elements are left out of the listing, but one can
    // still be read by its index.
    EXPECT_EQ(runCalls(object_.get(), {"Fill(&buf=bytes(98305), 255)", "&buf[98304]"}),
              "Fill(&buf=bytes(98305), 255) -> 98305\n"
              "buf = array(VT_UI1)[0..98304]\n"
              "buf[98304] = 255\n");
}

// ---- the commands as processes ----

class Commands : public ::testing::Test {
protected:
    // Puts the program's path in front, where runProcess takes it both as argv[0] and as the file
    // to start. The output files go into the registry's temporary folder.
    autotest::ProcessResult regsvr(std::vector<std::string> args) {
        args.insert(args.begin(), JBX_REGSVR);
        return autotest::runProcess(args, registry_.dir());
    }
    // No input is passed on, so the command reads from /dev/null and finds no terminal to ask on.
    autotest::ProcessResult dispcall(std::vector<std::string> args) {
        args.insert(args.begin(), JBX_DISPCALL);
        return autotest::runProcess(args, registry_.dir());
    }
    bool classRegistered() {
        // Opens the registry file anew on each call, so the answer reflects what the child process
        // wrote to disk.
        RegistryStore store(registry_.path());
        return store.keyExists("CLSID\\" + testserver::kClsid.toString());
    }
    autotest::TempRegistry registry_;
};

TEST_F(Commands, RegsvrRegistersAndUnregisters) {
    auto r = regsvr({JBX_TEST_SERVER});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DllRegisterServer: S_OK\nclass registry: " + registry_.path() + "\n");
    EXPECT_TRUE(classRegistered());

    r = regsvr({"-u", JBX_TEST_SERVER});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DllUnregisterServer: S_OK\nclass registry: " + registry_.path() + "\n");
    EXPECT_FALSE(classRegistered());

    // Unregistering a second time is a failure, status 1, with the reason on standard error and
    // nothing on standard output.
    r = regsvr({"-u", JBX_TEST_SERVER});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(": not registered in the class registry " + registry_.path()), std::string::npos) << r.err;
}

TEST_F(Commands, RegsvrRefusesWhatItCannotUse) {
    // Two exit codes are kept apart: 2 for a command line that makes no sense, 1 for a module or
    // registry that could not be used.
    auto r = regsvr({});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos);
    EXPECT_EQ(regsvr({"-x", JBX_TEST_SERVER}).status, 2);
    r = regsvr({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("~/.local/share/jbx4700/classes.reg"), std::string::npos) << r.out;

    r = regsvr({registry_.dir() + "/missing.so"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jbx-regsvr: " + registry_.dir() + "/missing.so: No such file or directory\n");

    // A real library that loads without trouble but is no server, so the refusal must come from
    // the lookup of the export.
    r = regsvr({JBX_AUTOMATION_LIBRARY});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("has no DllRegisterServer"), std::string::npos) << r.err;

    // A FIFO or a module cut short is refused with the reason, before the loader could hang or fault.
    const std::string fifo = registry_.dir() + "/fifo.so", cut = registry_.dir() + "/cut.so";
    // Nobody writes to this FIFO, so simply opening it for reading would wait forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string image = autotest::readFile(JBX_TEST_SERVER);
    // The first 8192 bytes keep the file header, so the file still looks like a module and only
    // its length gives it away.
    autotest::writeFile(cut, image.substr(0, 8192));
    r = regsvr({fifo});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jbx-regsvr: cannot load " + fifo + ": " + fifo + ": not a regular file\n");
    r = regsvr({cut});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(cut + ": the module is cut short: "), std::string::npos) << r.err;
    EXPECT_FALSE(classRegistered());

    // A registry that cannot be written: the failure and the system's reason, on standard error.
    autotest::writeFile(registry_.dir() + "/plain", "x");
    // The parent of this path is a regular file, so creating the registry fails even for a
    // privileged user, whom file permissions would not stop.
    setenv("JBX_CLASS_REGISTRY", (registry_.dir() + "/plain/classes.reg").c_str(), 1);
    r = regsvr({JBX_TEST_SERVER});
    // Restored before the checks, so that the steps below use the private registry again whatever
    // the checks find.
    setenv("JBX_CLASS_REGISTRY", registry_.path().c_str(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("DllRegisterServer of "), std::string::npos) << r.err;
    // The type library is the first thing the server writes, hence this code and not the one for
    // the class.
    EXPECT_NE(r.err.find("failed: SELFREG_E_TYPELIB: " + registry_.dir() + "/plain: Not a directory"),
              std::string::npos)
        << r.err;

    // A damaged registry: its file and line, and it stays as it was.
    autotest::writeFile(registry_.path(), "[CLSID]\nnot a value\n");
    r = regsvr({JBX_TEST_SERVER});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(registry_.path() + ":2: malformed value name"), std::string::npos) << r.err;
    // Rewriting the file from what could be read would lose the rest, so the bytes must be exactly
    // those written above.
    EXPECT_EQ(autotest::readFile(registry_.path()), "[CLSID]\nnot a value\n");
}

// Past the file size limit a registration fails with the system's reason and leaves the registry as it
// was; the signal that would end the command (SIGXFSZ, as a child inherits it) is ignored by it.
TEST_F(Commands, RegsvrPastTheFileSizeLimitSaysWhy) {
    // A normal registration first, to learn how large the registry gets; the assertion below makes
    // sure that the limit really is smaller.
    ASSERT_EQ(regsvr({JBX_TEST_SERVER}).status, 0);
    const std::string registered = autotest::readFile(registry_.path());
    const rlim_t limit = 512;  // room for what the command says, not for the registry
    ASSERT_GT(registered.size(), limit);
    // Emptied, so that the limited run has to write everything again, and an empty file afterwards
    // proves that nothing partial was left.
    autotest::writeFile(registry_.path(), "");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // An ignored signal stays ignored across exec. Setting the default here makes sure that the
    // child starts with the deadly behaviour and has to deal with it itself.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_DFL);
    rlimit small = old;
    // Only the soft limit is lowered; an unprivileged process could not raise the hard limit again
    // to restore it.
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r = regsvr({JBX_TEST_SERVER});
    // Limit and handler are put back before the checks, as they apply to the test process too and
    // would affect files it writes later.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // A child ended by a signal would leave the status at -1.
    EXPECT_EQ(r.status, 1) << "it ends by itself, not by the signal";
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(autotest::readFile(registry_.path()), "");
}

TEST_F(Commands, DispcallRunsCallsInOneProcess) {
    ASSERT_EQ(regsvr({JBX_TEST_SERVER}).status, 0);
    // The calls share one object and one set of variables: buf keeps its two bytes from the first
    // Fill and is filled again by #2, which is Fill by number. The unknown Nope in between does
    // not stop the rest.
    auto r = dispcall({testserver::kProgId, "Value=7", "Value", "Fill(&buf=bytes(2), 3)", "Nope", "#2(&buf, 4)"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Value=7 -> S_OK\n"
              "Value -> 7\n"
              "Fill(&buf=bytes(2), 3) -> 2\n"
              "buf = array(VT_UI1)[0..1] {3, 3}\n"
              "Nope -> DISP_E_UNKNOWNNAME (the object has no member named \"Nope\")\n"
              "#2(&buf, 4) -> 2\n"
              "buf = array(VT_UI1)[0..1] {4, 4}\n");

    // A class identifier works in place of the program's name.
    r = dispcall({testserver::kClsid.toString(), "Value"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Value -> 0\n");  // a new process, a new object
}

TEST_F(Commands, DispcallExitStatus) {
    ASSERT_EQ(regsvr({JBX_TEST_SERVER}).status, 0);
    auto r = dispcall({});
    EXPECT_EQ(r.status, 2);
    r = dispcall({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("&v=value"), std::string::npos);
    EXPECT_NE(r.out.find("--yes"), std::string::npos);
    // An unknown option is refused even when a valid class follows it, and an option alone still
    // lacks the class.
    EXPECT_EQ(dispcall({"--maybe", testserver::kProgId}).status, 2);
    EXPECT_EQ(dispcall({"--yes"}).status, 2);

    // A malformed call anywhere runs nothing.
    r = dispcall({testserver::kProgId, "Value=1", "Fill(&b"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Fill(&b"), std::string::npos);

    // Failing members are results, not failures of the command.
    r = dispcall({testserver::kProgId, "ExposeAndReset"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ExposeAndReset -> DISP_E_UNKNOWNNAME (the object has no member named \"ExposeAndReset\")\n");
}

// A class that cannot be created says where it was looked for and what to do.
TEST_F(Commands, DispcallNamesTheRegistryAndTheFix) {
    // Nothing has been registered in this test yet, so the registry file does not exist, and the
    // message has to say so.
    auto r = dispcall({"No.Such.Class", "Value"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jbx-dispcall: cannot create No.Such.Class: CO_E_CLASSSTRING: \"No.Such.Class\" is not "
                     "registered in the class registry " + registry_.path() +
                         ", which does not exist; register its module with \"jbx-regsvr <module.so>\" (the "
                         "setting JBX_CLASS_REGISTRY names the registry)\n");

    ASSERT_EQ(regsvr({JBX_TEST_SERVER}).status, 0);
    // A well-formed identifier that is not registered gets a different code from an unknown name.
    // The registry exists by now, so the remark about a missing file is gone.
    r = dispcall({"{99999999-0000-0000-0000-000000000001}", "Value"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("REGDB_E_CLASSNOTREG: class {99999999-0000-0000-0000-000000000001} is not registered in "
                         "the class registry " + registry_.path() + "; register"),
              std::string::npos)
        << r.err;
    // Text in braces is judged as an identifier, so a bad one is called malformed and not looked
    // up as a name.
    r = dispcall({"{not-a-class}", "Value"});
    EXPECT_NE(r.err.find("\"{not-a-class}\" is no class identifier"), std::string::npos) << r.err;

    // A relative setting is shown as the absolute file it stands for.
    setenv("JBX_CLASS_REGISTRY", "relative/classes.reg", 1);
    // The child inherits this process's working directory, so current_path() here gives the same
    // absolute file that the command works out.
    r = dispcall({testserver::kProgId, "Value"});
    setenv("JBX_CLASS_REGISTRY", registry_.path().c_str(), 1);
    EXPECT_NE(r.err.find(" " + (std::filesystem::current_path() / "relative/classes.reg").string() + ", which does"),
              std::string::npos)
        << r.err;

    // A damaged registry: the file and the line.
    autotest::writeFile(registry_.path(), "[CLSID]\n@=\"unterminated\n");
    r = dispcall({testserver::kProgId, "Value"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jbx-dispcall: cannot create " + std::string(testserver::kProgId) +
                         ": REGDB_E_READREGDB: " + registry_.path() + ":2: malformed value\n");
}

// Boxes of the object are printed with their call; questions are answered by option, by the terminal,
// or No with a note.
TEST_F(Commands, DispcallAnswersQuestions) {
    ASSERT_EQ(regsvr({JBX_TEST_SERVER}).status, 0);
    // The doubled backslash leaves an escape for the parser of the command, which turns it into a
    // line break. The box then has two lines, and each is printed with the whole call in front.
    const std::string ask = "Ask(\"Version 1.2\\nLoad the new one?\", 4)";
    const std::string shown = ask + ": Test counter: Version 1.2\n" + ask + ": Test counter: Load the new one?\n";

    // Style 4 asks Yes or No, so the option answers it and the call returns 6. Style 0 has only
    // OK: it is shown, returns 1 and gets no "answered" line.
    auto r = dispcall({"--yes", testserver::kProgId, ask, "Ask(\"Done.\", 0)"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, shown + ask + ": answered Yes\n" + ask + " -> 6\n" +
                         "Ask(\"Done.\", 0): Test counter: Done.\nAsk(\"Done.\", 0) -> 1\n");
    EXPECT_EQ(r.err, "");

    r = dispcall({"--no", testserver::kProgId, ask});
    EXPECT_EQ(r.out, shown + ask + ": answered No\n" + ask + " -> 7\n");
    EXPECT_EQ(r.err, "");

    // No terminal and no option: No, and standard error says so.
    r = dispcall({testserver::kProgId, ask});
    EXPECT_EQ(r.out, shown + ask + ": answered No\n" + ask + " -> 7\n");
    // The note quotes just the last line of the box, the one with the question.
    EXPECT_EQ(r.err, "jbx-dispcall: " + ask +
                         ": no terminal to ask \"Load the new one?\"; answered No (--yes answers Yes)\n");
}

TEST_F(Commands, DispcallAsksOnATerminal) {
    ASSERT_EQ(regsvr({JBX_TEST_SERVER}).status, 0);
    const std::string ask = "Ask(\"Go on?\", 4)";
    struct Case {
        const char* typed;
        const char* answer;
        int button;
    };
    // Only y or yes counts as agreement, with case and surrounding spaces ignored. An empty line
    // or any other word means No, so a slip of the fingers never agrees.
    for (const Case& c : {Case{"y\n", "Yes", 6}, Case{" YES \n", "Yes", 6}, Case{"\n", "No", 7}, Case{"n\n", "No", 7},
                          Case{"maybe\n", "No", 7}}) {
        // A new terminal for each case, so that no input left over from one answer can reach the
        // next.
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // Typed ahead: the terminal keeps the line until the command reads it.
        ASSERT_EQ(write(master, c.typed, strlen(c.typed)), ssize_t(strlen(c.typed)));
        // Only standard input is the terminal; standard output and standard error still go to
        // files.
        auto r = autotest::runProcess({JBX_DISPCALL, testserver::kProgId, ask}, registry_.dir(), slave);
        close(slave);
        close(master);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, ask + ": Test counter: Go on?\n" + ask + ": answered " + c.answer + "\n" + ask + " -> " +
                             std::to_string(c.button) + "\n")
            << c.typed;
        // Standard output is no terminal here, so the question stands with the prompt.
        EXPECT_EQ(r.err, "Go on?\n" + ask + ": Yes or No? [y/N] ") << c.typed;
    }
}

}  // namespace
