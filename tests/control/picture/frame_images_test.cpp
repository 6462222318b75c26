// The picture members as the control forwards them: names, converted frame files, writing them,
// the caller's array and the numbered image buffers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "automation_error.h"
#include "picture_test_support.h"

namespace {

using namespace picture_test;
using automation::Bstr;
using automation::SafeArray;
using automation::Variant;
using jbx::frame::kBytes;

constexpr uint32_t kStop = 0x10;  // stop icon
constexpr uint32_t kPlain = 0x0;  // plain box

const Message kInvalid{"Invalid image file", kStop};
const Message kReadError{"Error reading image file", kStop};
const Message kMemoryError{"Memory allocation error", kStop};
const Message kNoMirror{"JBX file functionality does not support mirrored images", kStop};
const Message kAccessImage{"Error accessing image data.", kStop};
const Message kCannotCreate{"Cannot create output file", kPlain};

// A frame-sized array of bytes, each set to `fill`.
Variant ByteArray(uint32_t elements, uint8_t fill = 0xA5, automation::VARTYPE vt = automation::VT_UI1) {
    SafeArray* array = automation::SafeArrayCreateVector(vt, 0, elements);
    void* data = nullptr;
    automation::SafeArrayAccessData(array, &data);
    std::memset(data, fill, static_cast<size_t>(elements) * automation::SafeArrayGetElemsize(array));
    automation::SafeArrayUnaccessData(array);
    return Variant::array(array);
}

const uint8_t* Bytes(const SafeArray* array) { return static_cast<const uint8_t*>(array->pvData); }

Frame PatternFrame(uint8_t seed) {
    Frame f(kBytes);
    for (int i = 0; i < kBytes; ++i) f[i] = static_cast<uint8_t>(i * 31 + seed);
    return f;
}

class PictureMembers : public PictureFixture {
protected:
    PictureMembers() {
        picture = PatternPicture(50, 40);
        WriteFile(Path("pic.bmp"), MakeBmp(picture, Format(24)));
        plainFrame = PlacedFrame(picture, 487, 364, false);
        mirroredFrame = PlacedFrame(picture, 487, 364, true);
    }
    int16_t Load(const std::string& name, Frame& target, bool mirror = false) {
        return images.LoadImageFile(automation::utf8ToUtf16(name), target.data(), mirror);
    }

    Picture picture;
    Frame plainFrame, mirroredFrame;
};

struct NameCase {
    std::string name;  // "<dir>" stands for the temporary folder
    int16_t result;
    std::vector<Message> shown;
};

// Leading blanks go, tabs stay; fewer than four characters are refused; the last four characters
// pick the reader in any letter case; relative names, those starting with a backslash included, are
// looked for under AppPath.
TEST_F(PictureMembers, NamesAndExtensions) {
    std::filesystem::create_directories(Path("sub"));
    std::filesystem::copy_file(Path("pic.bmp"), Path("sub/pic.bmp"));
    std::filesystem::copy_file(Path("pic.bmp"), Path("\\pic.bmp"));
    std::filesystem::copy_file(Path("pic.bmp"), Path("Mixed.BmP"));
    SaveWithQt(picture, Path("PIC.JPG"), "JPG");
    SaveWithQt(picture, Path("pic.jpeg"), "JPG");
    std::filesystem::copy_file(Path("pic.bmp"), Path("pic.png"));

    const NameCase cases[] = {
        {"pic.bmp", 1, {}},
        {"   pic.bmp", 1, {}},
        {"sub/pic.bmp", 1, {}},
        {"\\pic.bmp", 1, {}},
        {"Mixed.BmP", 1, {}},
        {"PIC.JPG", 1, {}},
        {"<dir>/pic.bmp", 1, {}},
        {"  <dir>/pic.bmp", 1, {}},
        {"\tpic.bmp", 0, {kReadError}},
        {"pic.jpeg", 0, {kReadError}},
        {"pic.png", 0, {kReadError}},
        {"missing.bmp", 0, {kReadError}},
        {"missing.gif", 0, {kReadError}},
        {"missing.jbx", 0, {kMemoryError}},
        {".bmp", 0, {kReadError}},
        {"bmp", 0, {kInvalid}},
        {"   abc", 0, {kInvalid}},
        {"    ", 0, {kInvalid}},
        {"", 0, {kInvalid}},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        if (const auto at = name.find("<dir>"); at != std::string::npos) name.replace(at, 5, dir.path().toStdString());
        SCOPED_TRACE("name \"" + name + "\"");
        messages.clear();
        Frame target(kBytes, 0x5A);
        EXPECT_EQ(Load(name, target), c.result);
        EXPECT_EQ(messages, c.shown);
        if (c.result == 1) {
            if (name.ends_with("JPG")) {
                // JPEG blurs the pattern's edges; its place on the canvas is what counts here.
                EXPECT_EQ(target[0], plainFrame[0]);
            } else {
                EXPECT_TRUE(SameFrame(plainFrame, target.data()));
            }
        } else {
            EXPECT_EQ(target, Frame(kBytes, 0x5A));
        }
    }
}

// A drive letter and a colon make a name absolute: it is used as it stands (here relative to the
// working folder), without the leading blanks and without AppPath in front.
TEST_F(PictureMembers, DriveLetterNamesAreNotUnderAppPath) {
    std::filesystem::create_directories(Path("work/C:"));
    std::filesystem::create_directories(Path("app"));
    std::filesystem::copy_file(Path("pic.bmp"), Path("work/C:/pic.bmp"));
    SetAppPath(Path("app"));
    ScopedWorkingDirectory cwd(Path("work"));
    Frame target(kBytes);
    EXPECT_EQ(Load("   C:/pic.bmp", target), 1);
    EXPECT_TRUE(SameFrame(plainFrame, target.data()));
    EXPECT_EQ(Load("1:/pic.bmp", target), 0);  // not a drive letter: looked for under AppPath
    EXPECT_EQ(messages, (std::vector<Message>{kReadError}));
}

TEST_F(PictureMembers, MissingTargetFailsSilently) {
    EXPECT_EQ(images.LoadImageFile(u"pic.bmp", nullptr, false), 0);
    EXPECT_EQ(images.LoadImageFile(u"ab", nullptr, false), 0);
    EXPECT_TRUE(messages.empty());
}

// Converted frame files: no header, read as they are, never mirrored.
TEST_F(PictureMembers, ConvertedFrameFiles) {
    const Frame pattern = PatternFrame(3);
    WriteFile(Path("full.jbx"), pattern);
    WriteFile(Path("FULL.JBX"), pattern);
    Frame longer = PatternFrame(9);
    longer.resize(kBytes + 500, 0xEE);
    WriteFile(Path("long.jbx"), longer);
    WriteFile(Path("short.jbx"), Frame(pattern.begin(), pattern.begin() + 1000));
    WriteFile(Path("empty.jbx"), {});
    std::filesystem::create_directories(Path("folder.jbx"));

    Frame target(kBytes, 0x5A);
    EXPECT_EQ(Load("full.jbx", target, true), 0);
    EXPECT_EQ(target, Frame(kBytes, 0x5A));
    EXPECT_EQ(messages, (std::vector<Message>{kNoMirror}));

    messages.clear();
    EXPECT_EQ(Load("FULL.JBX", target), 1);
    EXPECT_EQ(target, pattern);

    EXPECT_EQ(Load("long.jbx", target), 1);
    EXPECT_EQ(target, Frame(longer.begin(), longer.begin() + kBytes));

    target.assign(kBytes, 0x5A);
    EXPECT_EQ(Load("short.jbx", target), 1);
    EXPECT_TRUE(std::equal(target.begin(), target.begin() + 1000, pattern.begin()));
    EXPECT_TRUE(std::all_of(target.begin() + 1000, target.end(), [](uint8_t b) { return b == 0x5A; }));

    EXPECT_EQ(Load("empty.jbx", target), 1);
    EXPECT_TRUE(messages.empty());

    target.assign(kBytes, 0x5A);
    EXPECT_EQ(Load("folder.jbx", target), 0);
    EXPECT_EQ(Load("missing.jbx", target), 0);
    EXPECT_EQ(messages, (std::vector<Message>{kMemoryError, kMemoryError}));
    EXPECT_EQ(target, Frame(kBytes, 0x5A));
}

TEST_F(PictureMembers, ImageToBlocksFillsTheFrameBuffer) {
    EXPECT_EQ(images.ImageToBlocks(Name("pic.bmp"), -1), 1);
    EXPECT_TRUE(SameFrame(mirroredFrame, frameBuffer.data()));
    EXPECT_EQ(images.ImageToBlocks(Name("pic.bmp"), 0), 1);
    EXPECT_TRUE(SameFrame(plainFrame, frameBuffer.data()));
    EXPECT_EQ(images.ImageToBlocks(Name("missing.bmp"), 0), 0);
    EXPECT_TRUE(SameFrame(plainFrame, frameBuffer.data()));  // a failed load leaves the frame
}

// Loads one after the other share memory; each frame is still its own picture's, white border and all.
TEST_F(PictureMembers, LoadsInARowAreIndependent) {
    const Picture other{50, 40, picture.palette, [this](int x, int y) { return 3 - picture.index(x, y); }};
    WriteFile(Path("other.bmp"), MakeBmp(other, Format(24)));
    WriteFile(Path("black.bmp"), MakeBmp(SolidPicture(2000, 2000, kBlack), Format(1)));
    WriteFile(Path("full.bmp"), MakeBmp(PatternPicture(1024, 768), Format(24)));
    const Frame otherFrame = PlacedFrame(other, 487, 364, false);
    const Frame blackFrame(kBytes, 0);
    // Packed straight from the decoded picture; its blue pixels are on and its yellow ones off.
    const Frame fullFrame = PlacedFrame(PatternPicture(1024, 768), 0, 0, false);
    const struct {
        const char* name;
        const Frame* expected;
    } sequence[] = {{"pic.bmp", &plainFrame}, {"other.bmp", &otherFrame}, {"black.bmp", &blackFrame},
                    {"pic.bmp", &plainFrame}, {"full.bmp", &fullFrame},   {"other.bmp", &otherFrame}};
    for (const auto& step : sequence) {
        SCOPED_TRACE(step.name);
        Frame target(kBytes, 0x5A);
        ASSERT_EQ(Load(step.name, target), 1);
        EXPECT_TRUE(SameFrame(*step.expected, target.data()));
    }
}

// A converted file holds the frame byte for byte: a full-size converted source is copied unchanged,
// and reading the written file back gives what the frame buffer held.
TEST_F(PictureMembers, ConvertImageRoundTrip) {
    const Frame pattern = PatternFrame(1);
    WriteFile(Path("source.jbx"), pattern);
    EXPECT_EQ(images.ConvertImage(Name("source.jbx"), Name(Path("copy.jbx")), 0), 1);
    EXPECT_EQ(ReadFile(Path("copy.jbx")), pattern);
    EXPECT_EQ(frameBuffer, pattern);

    WriteFile(Path("out.jbx"), Frame(kBytes * 2, 0x77));  // an existing file is emptied first
    EXPECT_EQ(images.ConvertImage(Name("pic.bmp"), Name(Path("out.jbx")), 1), 1);
    EXPECT_EQ(ReadFile(Path("out.jbx")), frameBuffer);
    EXPECT_TRUE(SameFrame(mirroredFrame, frameBuffer.data()));

    Variant buffer = ByteArray(kBytes + 1);
    EXPECT_EQ(images.LoadImageFileToBuffer(Name("out.jbx"), buffer, 0), 1);
    EXPECT_TRUE(std::equal(frameBuffer.begin(), frameBuffer.end(), Bytes(buffer.parray())));
    EXPECT_TRUE(messages.empty());
}

TEST_F(PictureMembers, ConvertImageFailures) {
    // A failed load touches no file.
    EXPECT_EQ(images.ConvertImage(Name("missing.bmp"), Name(Path("never.jbx")), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("never.jbx")));
    EXPECT_EQ(messages, (std::vector<Message>{kReadError}));

    // A file that cannot be created: the frame buffer already holds the picture.
    messages.clear();
    EXPECT_EQ(images.ConvertImage(Name("pic.bmp"), Name(Path("no/such/folder/out.jbx")), 0), 0);
    EXPECT_EQ(images.ConvertImage(Name("pic.bmp"), Name(""), 0), 0);
    // A FIFO that nobody reads: refused at once instead of waiting for a reader.
    ASSERT_EQ(::mkfifo(Path("fifo.jbx").c_str(), 0600), 0);
    EXPECT_EQ(images.ConvertImage(Name("pic.bmp"), Name(Path("fifo.jbx")), 0), 0);
    EXPECT_EQ(messages, (std::vector<Message>{kCannotCreate, kCannotCreate, kCannotCreate}));
    EXPECT_TRUE(SameFrame(plainFrame, frameBuffer.data()));

    // A name with an embedded NUL names no file (it would otherwise create "cut").
    messages.clear();
    const Bstr withNul(std::u16string(u"cut\0.jbx", 8));
    {
        ScopedWorkingDirectory cwd(dir.path().toStdString());
        EXPECT_EQ(images.ConvertImage(Name("pic.bmp"), withNul, 0), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("cut")));
    EXPECT_EQ(messages, (std::vector<Message>{kCannotCreate}));
}

// A write that fails once the file exists reaches the caller as an automation error.
TEST_F(PictureMembers, ConvertImageWriteFailureIsAnAutomationError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    try {
        images.ConvertImage(Name("pic.bmp"), Name("/dev/full"), 0);
        FAIL() << "no error raised";
    } catch (const jbx::AutomationError& e) {
        EXPECT_EQ(e.code(), automation::hr(0x80070070));  // the disk-full code
        EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(messages.empty());
}

// The destination is used as it stands: a relative name is relative to the working folder.
TEST_F(PictureMembers, ConvertImageDestinationIsNotUnderAppPath) {
    std::filesystem::create_directories(Path("work"));
    ScopedWorkingDirectory cwd(Path("work"));
    EXPECT_EQ(images.ConvertImage(Name("pic.bmp"), Name("out.jbx"), 0), 1);
    EXPECT_TRUE(std::filesystem::exists(Path("work/out.jbx")));
    EXPECT_FALSE(std::filesystem::exists(Path("out.jbx")));
}

struct BufferCase {
    std::string label;
    std::function<Variant(Variant& holder, SafeArray*& arrayRef)> make;
    bool accepted;
};

// The caller's array is filled in place when it is a one-byte array with room for a frame; nothing
// else is touched, and the element after the frame keeps its value.
TEST_F(PictureMembers, LoadImageFileToBufferArrays) {
    const BufferCase cases[] = {
        {"98,305 unsigned bytes", [](Variant&, SafeArray*&) { return ByteArray(kBytes + 1); }, true},
        {"exactly a frame", [](Variant&, SafeArray*&) { return ByteArray(kBytes); }, true},
        {"signed bytes", [](Variant&, SafeArray*&) { return ByteArray(kBytes + 1, 0xA5, automation::VT_I1); }, true},
        {"by reference to a variant",
         [](Variant& holder, SafeArray*&) {
             holder = ByteArray(kBytes + 1);
             return Variant::byRef(&holder);
         },
         true},
        {"array by reference",
         [](Variant& holder, SafeArray*& ref) {
             holder = ByteArray(kBytes + 1);
             ref = holder.parray();
             return Variant::byRefArray(&ref);
         },
         true},
        {"100 bytes", [](Variant&, SafeArray*&) { return ByteArray(100); }, false},
        {"one short of a frame", [](Variant&, SafeArray*&) { return ByteArray(kBytes - 1); }, false},
        {"16-bit integers", [](Variant&, SafeArray*&) { return ByteArray(kBytes + 1, 0xA5, automation::VT_I2); }, false},
        {"empty", [](Variant&, SafeArray*&) { return Variant(); }, false},
        {"integer", [](Variant&, SafeArray*&) { return Variant::i2(7); }, false},
        {"text", [](Variant&, SafeArray*&) { return Variant::bstr("frame"); }, false},
        {"by reference to an empty variant", [](Variant& holder, SafeArray*&) { return Variant::byRef(&holder); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        messages.clear();
        Variant holder;
        SafeArray* ref = nullptr;
        Variant buffer = c.make(holder, ref);
        SafeArray* before = buffer.arrayOrNull();
        std::vector<uint8_t> original;
        if (before) {
            const size_t size = static_cast<size_t>(before->cElements) * before->cbElements;
            original.assign(Bytes(before), Bytes(before) + size);
        }
        EXPECT_EQ(images.LoadImageFileToBuffer(Name("pic.bmp"), buffer, -1), c.accepted ? 1 : 0);
        EXPECT_EQ(buffer.arrayOrNull(), before);  // the same array, filled in place
        if (c.accepted) {
            EXPECT_TRUE(messages.empty());
            EXPECT_TRUE(SameFrame(mirroredFrame, Bytes(before)));
            EXPECT_TRUE(std::equal(original.begin() + kBytes, original.end(), Bytes(before) + kBytes));
        } else {
            EXPECT_EQ(messages, (std::vector<Message>{kAccessImage}));
            if (before) {
                EXPECT_TRUE(std::equal(original.begin(), original.end(), Bytes(before)));
            }
        }
        if (before) {
            EXPECT_EQ(before->cLocks, 0u);
        }
    }
}

// A failing load inside reports its own message only and leaves the array unlocked and unchanged.
TEST_F(PictureMembers, LoadImageFileToBufferPassesTheLoadsFailure) {
    Variant buffer = ByteArray(kBytes + 1);
    EXPECT_EQ(images.LoadImageFileToBuffer(Name("ab"), buffer, 0), 0);
    EXPECT_EQ(images.LoadImageFileToBuffer(Name("pic.gif"), buffer, 0), 0);
    EXPECT_EQ(messages, (std::vector<Message>{kInvalid, kReadError}));
    EXPECT_EQ(buffer.parray()->cLocks, 0u);
    EXPECT_TRUE(std::all_of(Bytes(buffer.parray()), Bytes(buffer.parray()) + kBytes + 1, [](uint8_t b) { return b == 0xA5; }));
}

TEST_F(PictureMembers, MemBufNumbering) {
    for (int n = 1; n <= 1000; ++n) ASSERT_EQ(images.CreateMemBuf(), n);
    EXPECT_EQ(images.CreateMemBuf(), 0);
    EXPECT_EQ(images.CreateMemBuf(), 0);
    EXPECT_EQ(images.memBufCount(), 1000);
    EXPECT_EQ(images.DeleteMemBuf(), 1);
    EXPECT_EQ(images.memBufCount(), 0);
    EXPECT_EQ(images.memBuf(1), nullptr);
    EXPECT_EQ(images.CreateMemBuf(), 1);
    EXPECT_EQ(images.DeleteMemBuf(), 1);
    EXPECT_EQ(images.DeleteMemBuf(), 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PictureMembers, MemBufContents) {
    ASSERT_EQ(images.CreateMemBuf(), 1);
    ASSERT_EQ(images.CreateMemBuf(), 2);
    const SafeArray* buffer = images.memBuf(2);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->vt, automation::VT_UI1);
    EXPECT_EQ(buffer->cElements, kBytes + 1u);
    EXPECT_EQ(buffer->lLbound, 0);
    EXPECT_TRUE(std::all_of(Bytes(buffer), Bytes(buffer) + kBytes + 1, [](uint8_t b) { return b == 0; }));

    EXPECT_EQ(images.LoadImageFileToMemBuf(Name("pic.bmp"), 2, 1), 1);
    EXPECT_TRUE(SameFrame(mirroredFrame, Bytes(buffer)));
    EXPECT_EQ(Bytes(buffer)[kBytes], 0);  // the element after the frame is never written
    EXPECT_EQ(buffer->cLocks, 0u);
    EXPECT_TRUE(std::all_of(Bytes(images.memBuf(1)), Bytes(images.memBuf(1)) + kBytes, [](uint8_t b) { return b == 0; }));

    EXPECT_EQ(images.LoadFrameBufferFromMemBuf(2), 1);
    EXPECT_TRUE(SameFrame(mirroredFrame, frameBuffer.data()));
    EXPECT_EQ(images.LoadFrameBufferFromMemBuf(1), 1);
    EXPECT_EQ(frameBuffer, Frame(kBytes, 0));

    // A failing load reports and leaves the buffer.
    EXPECT_EQ(images.LoadImageFileToMemBuf(Name("pic.jbx"), 2, 1), 0);
    EXPECT_EQ(messages, (std::vector<Message>{kNoMirror}));
    EXPECT_TRUE(SameFrame(mirroredFrame, Bytes(buffer)));
}

// Numbers outside 1 to MemBufCount return 0 without a message and touch nothing.
TEST_F(PictureMembers, MemBufNumbersOutside) {
    const Frame before = frameBuffer;
    for (int16_t n : {0, 1, -1}) {
        EXPECT_EQ(images.LoadFrameBufferFromMemBuf(n), 0) << n;
        EXPECT_EQ(images.LoadImageFileToMemBuf(Name("pic.bmp"), n, 0), 0) << n;
    }
    ASSERT_EQ(images.CreateMemBuf(), 1);
    ASSERT_EQ(images.CreateMemBuf(), 2);
    for (int16_t n : {0, 3, 1000, 32767, -32768}) {
        EXPECT_EQ(images.LoadFrameBufferFromMemBuf(n), 0) << n;
        EXPECT_EQ(images.LoadImageFileToMemBuf(Name("pic.bmp"), n, 0), 0) << n;
    }
    images.DeleteMemBuf();
    EXPECT_EQ(images.LoadFrameBufferFromMemBuf(1), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(frameBuffer, before);
}

// Buffers left at the end are freed with the object (the leak checker watches this).
TEST_F(PictureMembers, BuffersLeftAreFreedWithTheObject) {
    auto other = std::make_unique<jbx::FrameImages>(jbx::PictureContext{frameBuffer.data(), &appPath, {}});
    for (int i = 0; i < 5; ++i) ASSERT_EQ(other->CreateMemBuf(), i + 1);
    EXPECT_EQ(other->LoadImageFileToMemBuf(Name("missing.bmp"), 3, 0), 0);  // no gate: shows nothing
    other.reset();
}

}  // namespace
