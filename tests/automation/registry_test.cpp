// The class registry store and the registration helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "automation/registry.h"
#include "test_support.h"

using namespace automation;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own registry_. Tests
// drive RegistryStore directly by path, or call the helpers such as RegisterClass and
// CLSIDFromProgID, which take no path and reach the same file through
// RegistryStore::defaultPath(). After a helper has run, a new RegistryStore is opened to see what
// reached the disk.
class RegistryTest : public ::testing::Test {
protected:
    autotest::TempRegistry registry_;
    // A path that cannot be written: its folder would have to be made inside a plain file.
    std::string unwritable() {
        // The parent in the returned path is a plain file, so making a folder there fails even for
        // root, whom permission bits would not stop. The call also creates that file, so it must
        // come before anything that relies on the failure.
        autotest::writeFile(registry_.dir() + "/plain", "x");
        return registry_.dir() + "/plain/classes.reg";
    }
};

// Lookups ignore case, while listings give back the spelling that was written first.
TEST_F(RegistryTest, KeysAndValueNamesFoldCase) {
    RegistryStore store(registry_.path());
    ASSERT_TRUE(store.setValue("CLSID\\{ABC}\\InprocServer32", "ThreadingModel", "Apartment"));
    EXPECT_EQ(store.value("clsid\\{abc}\\inprocserver32", "threadingmodel"), "Apartment");
    EXPECT_TRUE(store.keyExists("CLSID"));  // the keys above exist as well
    EXPECT_TRUE(store.keyExists("Clsid\\{Abc}"));
    // Only whole parts count: "Inproc" is the start of "InprocServer32" but not a key.
    EXPECT_FALSE(store.keyExists("CLSID\\{ABC}\\Inproc"));
    EXPECT_EQ(store.value("CLSID\\{ABC}"), std::nullopt);  // exists, but has no default value

    // A second spelling changes the value, not the name as first written.
    ASSERT_TRUE(store.setValue("clsid\\{abc}\\INPROCSERVER32", "THREADINGMODEL", "Both"));
    EXPECT_EQ(store.subkeys("CLSID"), std::vector<std::string>{"{ABC}"});
    EXPECT_EQ(store.subkeys("CLSID\\{ABC}"), std::vector<std::string>{"InprocServer32"});
    EXPECT_EQ(store.valueNames("CLSID\\{ABC}\\InprocServer32"), std::vector<std::string>{"ThreadingModel"});
    EXPECT_EQ(store.value("CLSID\\{ABC}\\InprocServer32", "ThreadingModel"), "Both");
    // The empty path stands for the root when listing, although it is refused as a key to write.
    EXPECT_EQ(store.subkeys(""), std::vector<std::string>{"CLSID"});
}

// `parts` parts of `length` letters each.
std::string nestedKey(size_t parts, size_t length) {
    // nestedKey(3, 2) gives "kk\kk\kk", 8 characters: parts * length plus one separator fewer than
    // parts. The first part is laid down before the loop, so parts must be at least 1.
    std::string key(length, 'k');
    for (size_t i = 1; i < parts; ++i) key += "\\" + std::string(length, 'k');
    return key;
}

TEST_F(RegistryTest, MalformedKeysAreRefused) {
    RegistryStore store(registry_.path());
    // Both are one step past what is accepted at the end of this test: a part of 256 characters
    // against 255, and 513 parts against 512.
    const std::string tooLong = nestedKey(2, 256), tooDeep = nestedKey(513, 1);
    // In order: no name at all, an empty part at the start, at the end and in the middle, control
    // characters, then the two limits. The failure text is cut to 40 characters because the long
    // keys would swamp it.
    for (const std::string& key : {std::string(), std::string("\\lead"), std::string("trail\\"),
                                   std::string("two\\\\parts"), std::string("line\nbreak"), std::string("tab\there"),
                                   tooLong, tooDeep})
        EXPECT_FALSE(store.setValue(key, "", "v")) << key.substr(0, 40);
    EXPECT_FALSE(store.createKey(""));
    // A refused key leaves nothing behind, not even the valid parts in front of the bad one, such
    // as "two" or "trail".
    EXPECT_TRUE(store.subkeys("").empty());
    // The system registry's limits themselves are fine.
    EXPECT_TRUE(store.createKey(nestedKey(2, 255)));
    EXPECT_TRUE(store.createKey(nestedKey(512, 1)));
}

// In plain character order '-' comes before '\', so "A\B-2" stands between "A\B" and "A\B\C". A
// removal that stopped at the first key outside the tree would miss C and D, and one that matched
// the bare text "A\B" would take both siblings as well.
TEST_F(RegistryTest, DeleteTreeTakesDescendantsOnly) {
    RegistryStore store(registry_.path());
    store.setValue("A\\B", "", "1");
    store.setValue("A\\B\\C\\D", "x", "2");
    store.setValue("A\\B-2", "", "sibling sorts between B and B\\C");
    store.setValue("A\\BB", "", "sibling with a longer name");
    ASSERT_TRUE(store.deleteTree("a\\b"));
    EXPECT_FALSE(store.keyExists("A\\B"));
    EXPECT_FALSE(store.keyExists("A\\B\\C"));
    EXPECT_FALSE(store.keyExists("A\\B\\C\\D"));
    EXPECT_TRUE(store.keyExists("A\\B-2"));
    EXPECT_TRUE(store.keyExists("A\\BB"));
    EXPECT_TRUE(store.keyExists("A"));
    // Removing what is no longer there returns false, for a tree here and for a value below.
    // Deleting the default value is done with the empty name.
    EXPECT_FALSE(store.deleteTree("A\\B"));
    EXPECT_TRUE(store.deleteValue("A\\BB", ""));
    EXPECT_FALSE(store.deleteValue("A\\BB", ""));
}

TEST_F(RegistryTest, PersistenceRoundTripKeepsEveryCharacter) {
    // The space after \x07 ends the hex escape. The last two bytes are one UTF-8 letter, which
    // must come through as they are.
    const std::string tricky = "quote \" backslash \\ newline \n cr \r tab \t bell \x07 = [x] ; @ \xC3\xA9";
    {
        // The inner block ends this store before the file is read again, so what is checked below
        // can come only from the disk.
        RegistryStore store(registry_.path());
        ASSERT_TRUE(store.setValue("Key [with] brackets", "", tricky));
        // In the file a bare @ marks the default value, so a value really named "@" has to be
        // written in a way that keeps the two apart.
        ASSERT_TRUE(store.setValue("Key [with] brackets", "@", "a value named @, not the default"));
        ASSERT_TRUE(store.setValue("Key [with] brackets", "name \"quoted\" = x", ""));
        // This key has no values, so it survives only if the save writes keys for their own sake.
        ASSERT_TRUE(store.createKey("Empty\\Key"));
        ASSERT_TRUE(store.save());
    }
    RegistryStore reread(registry_.path());
    ASSERT_TRUE(reread.ok()) << reread.error();
    EXPECT_EQ(reread.value("key [WITH] brackets"), tricky);
    EXPECT_EQ(reread.value("Key [with] brackets", "@"), "a value named @, not the default");
    // A value holding empty text is not the same as a missing value, which would read as
    // std::nullopt.
    EXPECT_EQ(reread.value("Key [with] brackets", "name \"quoted\" = x"), "");
    EXPECT_TRUE(reread.keyExists("Empty\\Key"));
    // The listing is in name order: "Empty" comes first although it was created last.
    EXPECT_EQ(reread.subkeys(""), (std::vector<std::string>{"Empty", "Key [with] brackets"}));

    // The file is readable text and the save left no temporary file behind.
    const std::string text = autotest::readFile(registry_.path());
    // Line breaks within a value are written as \n, so a value takes one line of the file.
    // Brackets within a key name stand unescaped, so the reader cannot end the name at the first
    // closing bracket.
    EXPECT_NE(text.find("[Key [with] brackets]\n@=\"quote \\\" backslash \\\\ newline \\n"), std::string::npos)
        << text;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(registry_.dir())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(RegistryTest, ADamagedFileIsReportedAndNeverOverwritten) {
    // One fault for each text: a value with no key, an open name, an unknown escape, text after
    // the value, an open key line and an empty part. The order matters, because the last entry is
    // what remains on disk for the registration check at the end.
    const char* damaged[] = {
        "\"name\"=\"value before any key\"\n",
        "[Key]\n\"unterminated=\"x\"\n",
        "[Key]\n@=\"bad escape \\q\"\n",
        "[Key]\n@=\"x\" trailing\n",
        "[Key\n",
        "[a\\\\b]\n",
    };
    // Copied to a vector so that the generated text can be put in front, which keeps damaged[5] as
    // the last file written.
    std::vector<std::string> files(std::begin(damaged), std::end(damaged));
    // Nested too deep: each key above is kept with its whole path, so such a file would cost gigabytes.
    files.insert(files.begin(), "[" + nestedKey(20000, 1) + "]\n");
    for (const std::string& text : files) {
        autotest::writeFile(registry_.path(), text);
        RegistryStore store(registry_.path());
        EXPECT_FALSE(store.ok()) << text.substr(0, 40);
        EXPECT_NE(store.error().find(registry_.path()), std::string::npos);
        // A change is tried first so that the save has something to write. It must still fail and
        // leave the file the same, byte for byte.
        store.setValue("New", "", "v");
        EXPECT_FALSE(store.save()) << text.substr(0, 40);
        EXPECT_EQ(autotest::readFile(registry_.path()), text);
    }
    // Registration refuses the damaged store with its own code and leaves it as it was.
    ClassRegistration reg;
    // RegisterClass takes no path; it meets the damaged file of the last turn through the default
    // path.
    reg.clsid = guidOf("{11111111-2222-3333-4444-555555555555}");
    reg.modulePath = "/x.so";
    EXPECT_EQ(RegisterClass(reg), REGDB_E_WRITEREGDB);
    EXPECT_EQ(autotest::readFile(registry_.path()), damaged[5]);
}

// Whatever stands in the registry's place, the store answers at once and says why it refused.
TEST_F(RegistryTest, OnlyARegularFileOfBoundedSizeIsRead) {
    const std::string fifo = registry_.dir() + "/fifo.reg", huge = registry_.dir() + "/huge.reg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
    autotest::writeFile(huge, "");
    // truncate sets the length without writing the data, so a file one byte over the limit costs
    // next to nothing to make.
    ASSERT_EQ(truncate(huge.c_str(), kMaxRegistryBytes + 1), 0);
    struct Case {
        std::string path, reason;
    };
    // /dev/zero has no end and reports no useful size, so a check of size alone would let it
    // through to an endless read. The kind of file has to be checked as well.
    const Case cases[] = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {registry_.dir(), "not a regular file"},
        {huge, "the file is " + std::to_string(kMaxRegistryBytes + 1) + " bytes"},
    };
    for (const auto& c : cases) {
        RegistryStore store(c.path);
        EXPECT_FALSE(store.ok()) << c.path;
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the path.
        EXPECT_EQ(store.error().rfind(c.path + ": ", 0), 0u) << store.error();
        EXPECT_NE(store.error().find(c.reason), std::string::npos) << store.error();
        store.setValue("A", "", "1");
        EXPECT_FALSE(store.save()) << c.path;
        // The reason found on opening is given again by the save, so a caller that looks only at
        // saveError() still learns it.
        EXPECT_NE(store.saveError().find(c.reason), std::string::npos) << store.saveError();
    }
    struct stat info {};
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));  // never replaced by a save

    // The limit itself is fine.
    std::string text = "[CLSID\\{X}]\n@=\"v\"\n";
    // The filler is one comment line. With n bytes so far, limit - n - 1 semicolons and the line
    // break bring the file to exactly the limit.
    text += std::string(kMaxRegistryBytes - text.size() - 1, ';') + "\n";
    autotest::writeFile(registry_.path(), text);
    RegistryStore atLimit(registry_.path());
    ASSERT_TRUE(atLimit.ok()) << atLimit.error();
    EXPECT_EQ(atLimit.value("CLSID\\{X}"), "v");
}

TEST_F(RegistryTest, KeysAreBoundedInNumberAndInTheirPaths) {
    // One key more than the limit, each on its own line: refused at the line that breaks it.
    std::string many;
    // These keys have no parents, so each line adds exactly one key. The extra line is therefore
    // number kMaxRegistryKeys + 1, which is the line the message must name.
    for (size_t i = 0; i < kMaxRegistryKeys; ++i) many += "[k" + std::to_string(i) + "]\n";
    autotest::writeFile(registry_.path(), many);
    EXPECT_TRUE(RegistryStore(registry_.path()).ok());
    autotest::writeFile(registry_.path(), many + "[one-more]\n");
    RegistryStore tooMany(registry_.path());
    EXPECT_FALSE(tooMany.ok());
    EXPECT_NE(tooMany.error().find(":" + std::to_string(kMaxRegistryKeys + 1) + ": too many keys"), std::string::npos)
        << tooMany.error();

    // Deeply nested keys cost their whole path for every key above them: a few lines reach the limit.
    std::string deep;
    // Each key has 512 parts, a depth that is accepted for a single key, and its own first part,
    // so no two lines share a parent. The paths of one line's keys add up to about 393,000
    // characters, and forty lines to about 15.7 million, from a file of only some 61,000 bytes.
    for (int line = 0; line < 40; ++line) deep += "[" + std::to_string(line) + "\\" + nestedKey(511, 2) + "]\n";
    ASSERT_LT(deep.size(), kMaxRegistryBytes);
    autotest::writeFile(registry_.path(), deep);
    RegistryStore tooDeep(registry_.path());
    EXPECT_FALSE(tooDeep.ok());
    EXPECT_NE(tooDeep.error().find("nested too deeply"), std::string::npos) << tooDeep.error();
}

// A store names code to run, so one that others can change is refused with its owner and mode, and is
// never saved over; the caller's own file and root's are trusted when only their owner can write them.
TEST_F(RegistryTest, ARegistryOthersCanChangeIsRefused) {
    const std::string text = "[CLSID\\{X}\\InprocServer32]\n@=\"/opt/jbx/lib/JBX_Ctrl.so\"\n";
    // Giving a file to another user needs root, so the two cases with a foreign owner run only
    // then.
    const bool root = geteuid() == 0;
    struct Case {
        mode_t mode;
        uid_t owner;  // -1: the caller
        std::string reason;
    };
    // An empty reason marks a file that must be accepted. The other reasons stop at "(owner "
    // because the owner's name depends on who runs the test.
    const Case cases[] = {
        {0644, uid_t(-1), ""},
        {0600, uid_t(-1), ""},
        {0664, uid_t(-1), "refused: writable by its group (owner "},
        {0646, uid_t(-1), "refused: writable by others (owner "},
        {0666, uid_t(-1), "refused: writable by its group and by others (owner "},
        {0644, 65534, "refused: owned by another user (owner "},
        {0666, 65534, "refused: writable by its group and by others, and owned by another user (owner "},
    };
    for (const Case& c : cases) {
        if (c.owner != uid_t(-1) && !root) continue;  // only root can give a file away
        // The trace shows the mode in decimal: 0664 appears as 436.
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.owner));
        autotest::writeFile(registry_.path(), text);
        // The mode is set explicitly because the one a new file gets depends on the umask.
        ASSERT_EQ(chmod(registry_.path().c_str(), c.mode), 0);
        if (c.owner != uid_t(-1)) {
            ASSERT_EQ(chown(registry_.path().c_str(), c.owner, uid_t(-1)), 0);
        }
        RegistryStore store(registry_.path());
        if (c.reason.empty()) {
            EXPECT_TRUE(store.ok()) << store.error();
            EXPECT_EQ(store.value("CLSID\\{X}\\InprocServer32"), "/opt/jbx/lib/JBX_Ctrl.so");
            continue;
        }
        EXPECT_FALSE(store.ok());
        EXPECT_EQ(store.error().rfind(registry_.path() + ": " + c.reason, 0), 0u) << store.error();
        char mode[8];
        // The message gives the mode as four octal digits, so 0664 is looked for as ", mode
        // 0664)".
        std::snprintf(mode, sizeof mode, "%04o", unsigned(c.mode));
        EXPECT_NE(store.error().find(std::string(", mode ") + mode + ")"), std::string::npos) << store.error();
        if (c.owner != uid_t(-1)) {
            EXPECT_NE(store.error().find("uid 65534"), std::string::npos) << store.error();
        }
        EXPECT_TRUE(store.subkeys("").empty()) << "nothing of it is used";
        store.setValue("A", "", "1");
        EXPECT_FALSE(store.save());
        EXPECT_EQ(autotest::readFile(registry_.path()), text);
        // The lookups through the store fail with the reason.
        Guid clsid;
        // A lookup reports that the registry could not be read, not that the class is unknown, so
        // a refused store cannot be mistaken for a missing class.
        EXPECT_EQ(CLSIDFromProgID("Any.Class", &clsid), REGDB_E_READREGDB);
        EXPECT_EQ(lastRegistryError(), store.error());
        // Rewriting an existing file would keep its owner, so each refused file is removed before
        // the next case. The path must also be free for the symlink made after the loop.
        std::filesystem::remove(registry_.path());
    }

    // A link is followed and judged at its target, whatever the link's own mode.
    autotest::writeFile(registry_.dir() + "/target.reg", text);
    ASSERT_EQ(chmod((registry_.dir() + "/target.reg").c_str(), 0644), 0);
    ASSERT_EQ(symlink((registry_.dir() + "/target.reg").c_str(), registry_.path().c_str()), 0);
    EXPECT_TRUE(RegistryStore(registry_.path()).ok());
    // Only the target changes here; the same link that was accepted a moment ago is now refused.
    ASSERT_EQ(chmod((registry_.dir() + "/target.reg").c_str(), 0664), 0);
    EXPECT_FALSE(RegistryStore(registry_.path()).ok());
}

// The key table keeps its counts through removals, so the limits hold for what a store holds now.
TEST_F(RegistryTest, TheLimitsCountTheKeysThatRemain) {
    RegistryStore store(registry_.path());
    // The parent A counts too, so A and its children make half the limit, and B with its children
    // the other half. With a limit of 100 that would be 49 children and one parent, twice.
    for (size_t i = 0; i < kMaxRegistryKeys / 2 - 1; ++i) ASSERT_TRUE(store.createKey("A\\" + std::to_string(i)));
    for (size_t i = 0; i < kMaxRegistryKeys / 2 - 1; ++i) ASSERT_TRUE(store.createKey("B\\" + std::to_string(i)));
    ASSERT_TRUE(store.save()) << store.saveError();  // exactly at the limit
    // One key over. The limit is asserted at the save, so the result of createKey is not looked
    // at.
    store.createKey("C");
    EXPECT_FALSE(store.save());
    EXPECT_NE(store.saveError().find("too many keys"), std::string::npos) << store.saveError();
    // Removing a whole tree gives its keys back, and only its own.
    ASSERT_TRUE(store.deleteTree("a"));
    ASSERT_TRUE(store.save()) << store.saveError();
    // With a limit of 100, the store would now hold 50 keys for B, one for C and 50 for D: 101.
    // Deleting C brings it back to 100, which can be saved.
    for (size_t i = 0; i < kMaxRegistryKeys / 2 - 1; ++i) ASSERT_TRUE(store.createKey("D\\" + std::to_string(i)));
    EXPECT_FALSE(store.save()) << "one key over: B and its keys, C, and D and its keys";
    ASSERT_TRUE(store.deleteTree("C"));
    EXPECT_TRUE(store.save()) << store.saveError();
    RegistryStore reread(registry_.path());
    ASSERT_TRUE(reread.ok()) << reread.error();
    EXPECT_EQ(reread.subkeys(""), (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(reread.subkeys("B").size(), kMaxRegistryKeys / 2 - 1);
}

// A deep key costs its own length: a thousand and more keys at the deepest level read in one pass, each
// below the same parents, where rebuilding every parent for each key made this quadratic.
TEST_F(RegistryTest, DeepKeysShareTheirParents) {
    // 511 parents and one number make 512 parts, the deepest level allowed. With shared parents
    // the file holds 511 + 1500 = 2011 keys, where building all parents for each line would take
    // 1500 * 512 = 768,000 steps.
    const std::string parents = nestedKey(511, 1);
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "[" + parents + "\\" + std::to_string(i) + "]\n@=\"" + std::to_string(i) + "\"\n";
    ASSERT_LT(text.size(), kMaxRegistryBytes);
    autotest::writeFile(registry_.path(), text);
    RegistryStore store(registry_.path());
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store.subkeys(parents).size(), 1500u);
    EXPECT_EQ(store.value(parents + "\\1499"), "1499");
    // This path has 513 parts, one more than a key may have. Reading it gives no value rather than
    // an error.
    EXPECT_EQ(store.value(parents + "\\1499\\below"), std::nullopt);
    // Saved one line a key, its parents implied, and read back the same.
    ASSERT_TRUE(store.save()) << store.saveError();
    const std::string saved = autotest::readFile(registry_.path());
    // The first key line in the saved file is that of child 0, so none of the 511 parents above it
    // has a line of its own.
    EXPECT_EQ(saved.find("\n[" + parents + "\\0]\n@=\"0\"\n"), saved.find("\n["));
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '['), 1 + 1500) << "the comment's and one a key";
    RegistryStore reread(registry_.path());
    ASSERT_TRUE(reread.ok()) << reread.error();
    EXPECT_EQ(reread.subkeys(parents), store.subkeys(parents));
}

TEST_F(RegistryTest, ARelativeSettingIsMadeAbsolute) {
    // A relative path is resolved against the current folder, and its "." part is dropped.
    setenv("JBX_CLASS_REGISTRY", "relative/./classes.reg", 1);
    EXPECT_EQ(RegistryStore::defaultPath(), (std::filesystem::current_path() / "relative/classes.reg").string());
    setenv("JBX_CLASS_REGISTRY", registry_.path().c_str(), 1);
}

TEST_F(RegistryTest, CommentsBlankLinesAndCarriageReturnsAreRead) {
    // The carriage return has to go before the line is parsed, or it would count as text after the
    // value, which makes a file damaged.
    autotest::writeFile(registry_.path(), "; written by hand\r\n\r\n[CLSID\\{X}]\r\n@=\"v\"\r\n");
    RegistryStore store(registry_.path());
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store.value("CLSID\\{X}"), "v");
}

TEST_F(RegistryTest, AnUnwritablePathFailsToSave) {
    // A missing file is no error on opening, even where it could not be created, so the failure
    // shows only at the save.
    RegistryStore store(unwritable());
    EXPECT_TRUE(store.ok());  // nothing there yet: an empty store
    store.setValue("A", "", "1");
    EXPECT_FALSE(store.save());

    RegistryStore folder(registry_.dir());  // a folder is no store
    EXPECT_FALSE(folder.ok());
}

TEST_F(RegistryTest, DefaultPathHonoursTheSetting) {
    // The choices are tried in this order: JBX_CLASS_REGISTRY, an absolute XDG_DATA_HOME, HOME,
    // the current folder. The test takes them away one by one. A relative XDG_DATA_HOME is passed
    // over, whereas a relative JBX_CLASS_REGISTRY is made absolute.
    EXPECT_EQ(RegistryStore::defaultPath(), registry_.path());
    jbxtest::ScopedEnv noSetting("JBX_CLASS_REGISTRY", nullptr);
    jbxtest::ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(RegistryStore::defaultPath(), "/data/home/jbx4700/classes.reg");
    // Without an absolute XDG_DATA_HOME: under the home folder, and without a home the current folder.
    setenv("XDG_DATA_HOME", "relative", 1);
    jbxtest::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(RegistryStore::defaultPath(), "/home/someone/.local/share/jbx4700/classes.reg");
    unsetenv("HOME");
    EXPECT_EQ(RegistryStore::defaultPath(),
              (std::filesystem::current_path() / ".local/share/jbx4700/classes.reg").string());
}

// ---- type libraries ----

TypeLibDesc library(uint16_t major, uint16_t minor) {
    TypeLibDesc lib;
    lib.libid = guidOf("{0A0B0C0D-1111-2222-3333-444455556666}");
    lib.name = "TestLib";
    lib.majorVersion = major;
    lib.minorVersion = minor;
    lib.helpString = "Test library " + std::to_string(major) + "." + std::to_string(minor);
    InterfaceDesc i;
    i.iid = guidOf("{0A0B0C0D-1111-2222-3333-777788889999}");
    i.name = "_DTest";
    lib.interfaces.push_back(i);
    return lib;
}

// These two keys repeat the ids set in library() as text, so a change there has to be made here
// too.
const std::string kLibKey = "TypeLib\\{0A0B0C0D-1111-2222-3333-444455556666}";
const std::string kInterfaceKey = "Interface\\{0A0B0C0D-1111-2222-3333-777788889999}";

TEST_F(RegistryTest, TypeLibraryRegistration) {
    ASSERT_EQ(RegisterTypeLib(library(1, 3), "/opt/jbx/lib/Test.so"), S_OK);
    ASSERT_EQ(RegisterTypeLib(library(1, 4), "/opt/jbx/lib/Test.so"), S_OK);
    RegistryStore store(registry_.path());
    EXPECT_EQ(store.value(kLibKey + "\\1.4"), "Test library 1.4");
    EXPECT_EQ(store.value(kLibKey + "\\1.4\\0\\linux"), "/opt/jbx/lib/Test.so");
    EXPECT_EQ(store.value(kLibKey + "\\1.4\\FLAGS"), "0");
    // The help folder is derived from the module path by dropping the file name.
    EXPECT_EQ(store.value(kLibKey + "\\1.4\\HELPDIR"), "/opt/jbx/lib");
    EXPECT_EQ(store.value(kInterfaceKey), "_DTest");
    EXPECT_EQ(store.value(kInterfaceKey + "\\TypeLib"), "{0A0B0C0D-1111-2222-3333-444455556666}");
    // Both versions wrote this same interface key, and the later registration, 1.4, is the one it
    // names.
    EXPECT_EQ(store.value(kInterfaceKey + "\\TypeLib", "Version"), "1.4");

    // One version goes; the interface belongs to the version registered last and stays.
    ASSERT_EQ(UnRegisterTypeLib(library(1, 3).libid, 1, 3, 0), S_OK);
    // The helper changed the file, so a new store is opened to see the result.
    RegistryStore one(registry_.path());
    EXPECT_FALSE(one.keyExists(kLibKey + "\\1.3"));
    EXPECT_TRUE(one.keyExists(kLibKey + "\\1.4"));
    EXPECT_TRUE(one.keyExists(kInterfaceKey));

    // Version 0.0 stands for every version.
    ASSERT_EQ(RegisterTypeLib(library(2, 0), "/opt/jbx/lib/Test.so"), S_OK);
    ASSERT_EQ(UnRegisterTypeLib(library(1, 3).libid, 0, 0, 0), S_OK);
    RegistryStore none(registry_.path());
    EXPECT_FALSE(none.keyExists(kLibKey));
    EXPECT_FALSE(none.keyExists(kInterfaceKey));
    // The parent key goes as well once its last library is gone.
    EXPECT_FALSE(none.keyExists("TypeLib"));

    // Removing a library that is not registered is a failure, unlike UnregisterClass, which
    // returns S_OK in that case.
    EXPECT_EQ(UnRegisterTypeLib(library(1, 3).libid, 0, 0, 0), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(UnRegisterTypeLib(library(1, 3).libid, 1, 4, 0), TYPE_E_REGISTRYACCESS);
}

// Naming the last version explicitly has to end as 0.0 does, with the library key and the
// interface key both gone.
TEST_F(RegistryTest, RemovingTheLastVersionRemovesTheLibrary) {
    ASSERT_EQ(RegisterTypeLib(library(1, 4), "/x/Test.so"), S_OK);
    ASSERT_EQ(UnRegisterTypeLib(library(1, 4).libid, 1, 4, 0), S_OK);
    RegistryStore store(registry_.path());
    EXPECT_FALSE(store.keyExists(kLibKey));
    EXPECT_FALSE(store.keyExists(kInterfaceKey));
}

TEST_F(RegistryTest, TypeLibraryRegistrationOnAnUnwritableStore) {
    setenv("JBX_CLASS_REGISTRY", unwritable().c_str(), 1);
    // Both calls return the same code for different reasons. Registering fails when the store is
    // written; unregistering fails because the store opens empty and the library is not in it.
    EXPECT_EQ(RegisterTypeLib(library(1, 4), "/x/Test.so"), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(UnRegisterTypeLib(library(1, 4).libid, 0, 0, 0), TYPE_E_REGISTRYACCESS);
}

// ---- classes ----

ClassRegistration controlClass() {
    ClassRegistration r;
    r.clsid = guidOf("{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    r.progId = "Test.Control.1";
    r.typeName = "Test control";
    r.modulePath = "/opt/jbx/lib/Test.so";
    r.threadingModel = "Apartment";
    r.isControl = true;
    r.miscStatus = 0x20591;
    r.toolboxBitmap = 1;
    r.typeLib = guidOf("{0A0B0C0D-1111-2222-3333-444455556666}");
    r.typeLibVersion = "1.4";
    return r;
}

const std::string kClassKey = "CLSID\\{12345678-9ABC-DEF0-1234-56789ABCDEF0}";

TEST_F(RegistryTest, ClassRegistrationWritesTheClassAndItsProgId) {
    ASSERT_EQ(RegisterClass(controlClass()), S_OK);
    RegistryStore store(registry_.path());
    EXPECT_EQ(store.value(kClassKey), "Test control");
    EXPECT_EQ(store.value(kClassKey + "\\InprocServer32"), "/opt/jbx/lib/Test.so");
    EXPECT_EQ(store.value(kClassKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(store.value(kClassKey + "\\ProgID"), "Test.Control.1");
    EXPECT_TRUE(store.keyExists(kClassKey + "\\Control"));
    // The status is stored as decimal text: 0x20591 is 131072 + 1425 = 132497.
    EXPECT_EQ(store.value(kClassKey + "\\MiscStatus"), "132497");
    // The module path and the bitmap number share one value, separated by a comma and a space.
    EXPECT_EQ(store.value(kClassKey + "\\ToolboxBitmap32"), "/opt/jbx/lib/Test.so, 1");
    EXPECT_EQ(store.value(kClassKey + "\\TypeLib"), "{0A0B0C0D-1111-2222-3333-444455556666}");
    EXPECT_EQ(store.value(kClassKey + "\\Version"), "1.4");
    EXPECT_EQ(store.value("Test.Control.1"), "Test control");
    EXPECT_EQ(store.value("Test.Control.1\\CLSID"), "{12345678-9ABC-DEF0-1234-56789ABCDEF0}");

    Guid clsid;
    ASSERT_EQ(CLSIDFromProgID("test.control.1", &clsid), S_OK);
    EXPECT_EQ(clsid, controlClass().clsid);
    ASSERT_EQ(CLSIDFromString("{12345678-9abc-def0-1234-56789abcdef0}", &clsid), S_OK);
    EXPECT_EQ(clsid, controlClass().clsid);
    // Text without braces is looked up as a ProgID, so one call accepts both forms.
    ASSERT_EQ(CLSIDFromString("Test.Control.1", &clsid), S_OK);

    ASSERT_EQ(UnregisterClass(controlClass().clsid, "Test.Control.1"), S_OK);
    RegistryStore after(registry_.path());
    EXPECT_FALSE(after.keyExists(kClassKey));
    EXPECT_FALSE(after.keyExists("Test.Control.1"));
    // The registry itself is readable, so the answer is that the name stands for no class, not
    // that reading failed.
    EXPECT_EQ(CLSIDFromProgID("Test.Control.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(UnregisterClass(controlClass().clsid, "Test.Control.1"), S_OK);  // not registered: no failure
}

TEST_F(RegistryTest, ClassTextThatNamesNoClass) {
    Guid clsid;
    // A missing closing brace, or no braces at all, is enough to stop the text being taken as an
    // id. "a\b" could not be a ProgID, since the backslash separates keys.
    for (const char* text : {"", "{12345678-9ABC-DEF0-1234-56789ABCDEF0", "{not a guid}", "No.Such.1", "a\\b",
                             "12345678-9ABC-DEF0-1234-56789ABCDEF0"})
        EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING) << text;
    RegistryStore store(registry_.path());
    store.setValue("Broken.1\\CLSID", "", "not a guid");
    // The lookup opens the file for itself, so the broken entry has to be saved before it can be
    // found.
    ASSERT_TRUE(store.save());
    EXPECT_EQ(CLSIDFromProgID("Broken.1", &clsid), CO_E_CLASSSTRING);
    // The same name gave CO_E_CLASSSTRING just above, so this shows that the missing result
    // pointer is what gets reported.
    EXPECT_EQ(CLSIDFromProgID("Broken.1", nullptr), E_POINTER);
}

TEST_F(RegistryTest, ClassRegistrationRefusesBadInputAndUnwritableStores) {
    ClassRegistration bad = controlClass();
    // The ProgID becomes a key name, and a backslash in it would turn one key into two nested
    // ones.
    bad.progId = "Has\\Backslash";
    EXPECT_EQ(RegisterClass(bad), E_INVALIDARG);
    bad = controlClass();
    bad.modulePath.clear();
    EXPECT_EQ(RegisterClass(bad), E_INVALIDARG);
    // Bad input is turned away before the store is saved, so not even an empty file appears.
    EXPECT_FALSE(std::filesystem::exists(registry_.path()));

    // The same registration succeeds first, so the failure that follows can only come from the
    // store's place.
    ASSERT_EQ(RegisterClass(controlClass()), S_OK);
    setenv("JBX_CLASS_REGISTRY", unwritable().c_str(), 1);
    EXPECT_EQ(RegisterClass(controlClass()), REGDB_E_WRITEREGDB);
}

TEST_F(RegistryTest, RegistrationFailuresSayWhy) {
    // A damaged store: its file and line.
    autotest::writeFile(registry_.path(), "[Key]\n@=\"x\" trailing\n");
    EXPECT_EQ(RegisterClass(controlClass()), REGDB_E_WRITEREGDB);
    EXPECT_EQ(lastRegistryError(), registry_.path() + ":2: text after the value");
    Guid clsid;
    // The damage and its message are the same as for RegisterClass; only the code differs, as this
    // call reads and the other writes.
    EXPECT_EQ(CLSIDFromProgID("Test.Control.1", &clsid), REGDB_E_READREGDB);
    EXPECT_EQ(lastRegistryError(), registry_.path() + ":2: text after the value");

    // A store that cannot be written: the system's reason.
    setenv("JBX_CLASS_REGISTRY", unwritable().c_str(), 1);
    EXPECT_EQ(RegisterClass(controlClass()), REGDB_E_WRITEREGDB);
    EXPECT_NE(lastRegistryError().find("Not a directory"), std::string::npos) << lastRegistryError();
    // Nothing can be read at this path, so the store counts as empty and the call ends at the
    // missing library before any write is tried.
    EXPECT_EQ(UnRegisterTypeLib(library(1, 4).libid, 0, 0, 0), TYPE_E_REGISTRYACCESS);
    EXPECT_NE(lastRegistryError().find("is not registered"), std::string::npos) << lastRegistryError();
    setenv("JBX_CLASS_REGISTRY", registry_.path().c_str(), 1);

    // The damaged file must go first, because registration would refuse it again rather than
    // replace it.
    std::filesystem::remove(registry_.path());
    EXPECT_EQ(RegisterClass(controlClass()), S_OK);
    // A success clears the message, so a caller does not see the reason of an earlier failure.
    EXPECT_EQ(lastRegistryError(), "");
}

}  // namespace
