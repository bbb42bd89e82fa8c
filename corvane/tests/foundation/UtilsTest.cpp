/*
 * Pins down the helpers of utils.h that deal with paths, directories, shell commands, splitting,
 * UTF-8 and hex. Most tests walk a table of inputs and expected results, and SCOPED_TRACE names
 * the failing row in many of them. Files are made only inside a TempDir, and the test that changes
 * the global application directory runs in a fixture that puts it back.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

TEST(ExecutableDirectory, DirnameOfTheStartPath) {
    struct Case {
        std::string path, dir;
    } cases[] = {
        {"/Applications/Corvane.app/Contents/MacOS/Corvane", "/Applications/Corvane.app/Contents/MacOS"},
        {"Corvane", "."},
        {"./Corvane", "."},
        {"/Corvane", "/"},
        {"/", "/"},
        {"bin/sub/", "bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The callee gets a writable copy with its own terminator, so a write into it would show
        // in the second comparison.
        std::vector<char> path(c.path.begin(), c.path.end());
        path.push_back('\0');
        EXPECT_EQ(get_executable_directory(path.data()), c.dir);
        EXPECT_EQ(std::string(path.data()), c.path);  // the argument stays intact
    }
}

// Keeps the value of the global g_strAppDirectory around each test, so that an assignment in one
// test cannot change the outcome of another in the same process.
class AppDirectory : public ::testing::Test {
protected:
    void SetUp() override { m_saved = g_strAppDirectory; }
    void TearDown() override { g_strAppDirectory = m_saved; }

private:
    std::string m_saved;
};

TEST_F(AppDirectory, CurrentDirAppendsOneSlashAndPrints) {
    struct Case {
        std::string app, dir;
    } cases[] = {{"/opt/corvane", "/opt/corvane/"}, {"", ""}};
    for (const Case& c : cases) {
        g_strAppDirectory = c.app;
        // Capturing starts before the call and is read within the same round, so each row sees
        // only its own output. The empty directory stays empty instead of turning into "/".
        testing::internal::CaptureStdout();
        EXPECT_EQ(getCurrentDir(), c.dir);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "cur dir is " + c.dir + "\n");
    }
}

TEST(FileSystem, ExistenceTests) {
    TempDir dir;
    const std::string file = (fs::path(dir.path()) / "file").string();
    const std::string missing = (fs::path(dir.path()) / "missing").string();
    writeText(file, "x");

    EXPECT_TRUE(directoryExists(fs::path(dir.path()).string()));
    EXPECT_FALSE(directoryExists(file));
    EXPECT_FALSE(directoryExists(missing));
    EXPECT_TRUE(isFileExists_ifstream(file));
    EXPECT_FALSE(isFileExists_ifstream(missing));

    // An existing directory counts as success and a missing one is made. A name taken by a file
    // fails, and so does a missing parent, since only one level is created.
    EXPECT_TRUE(createDir(fs::path(dir.path()).string()));
    EXPECT_TRUE(createDir(missing));
    EXPECT_TRUE(fs::is_directory(missing));
    EXPECT_FALSE(createDir(file));
    EXPECT_FALSE(createDir((fs::path(dir.path()) / "no" / "parent").string()));
}

// Text sent to stderr is left out, and a command that exits with 3 without printing gives an empty
// string rather than an error. Trailing newlines are kept, and the row of 300 zeros checks that
// longer output comes back whole.
TEST(Shell, CapturesStandardOutputOnly) {
    struct Case {
        std::string command, output;
    } cases[] = {
        {"echo out; echo err 1>&2", "out\n"},
        {"exit 3", ""},
        {"printf '%0300d' 0", std::string(300, '0')},
        {"printf 'a\\nb\\n'", "a\nb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(execCmdForMac(c.command.c_str()), c.output);
    }
}

// The delimiter matches as a whole string, and n matches give n + 1 pieces, empty ones included:
// "::::" holds "::" twice and gives three empty pieces. An empty delimiter leaves the text in one
// piece.
TEST(SplitString, PiecesBetweenWholeDelimiters) {
    struct Case {
        std::string text, delimiter;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a;b;c", ";", {"a", "b", "c"}},
        {"first;;second", ";", {"first", "", "second"}},
        {"a;", ";", {"a", ""}},
        {";a", ";", {"", "a"}},
        {"", ";", {""}},
        {"abc", ";", {"abc"}},
        {"a::b:c", "::", {"a", "b:c"}},
        {"::::", "::", {"", "", ""}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.delimiter);
        EXPECT_EQ(SplitString(c.text, c.delimiter), c.pieces);
    }
}

// Here each character of the set separates, and empty pieces are dropped. The output vector starts
// with a marker to show when it is replaced: ";;" leaves it empty, while an empty text returns
// without touching it.
TEST(SplitStringBySet, NonEmptyPiecesAtAnyDelimiterCharacter) {
    struct Case {
        std::string text, delimiters;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b;;c", ",;", {"a", "b", "c"}}, {";;a;", ";", {"a"}}, {"abc", ",", {"abc"}}, {";;", ";", {}},
        {"", ";", {"untouched"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> out{"untouched"};
        splitString(c.text, c.delimiters, out);
        EXPECT_EQ(out, c.pieces);
    }
}

// At most 20 bytes are looked at, so 0xFF at index 19 fails and at index 20 passes. Old six-byte
// sequences are accepted, a sequence cut off by the end is no error, and a length of zero or less
// counts as valid.
TEST(IsUtf8String, FirstTwentyBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        int len;
        bool utf8;
    } cases[] = {
        {"ASCII", "hello", 5, true},
        {"two-byte", "\xC3\xA9", 2, true},
        {"three-byte", "\xE4\xB8\xAD\xE6\x96\x87", 6, true},
        {"four-byte", "\xF0\x9F\x98\x80", 4, true},
        {"six-byte lead", "\xFC\x80\x80\x80\x80\x80", 6, true},
        {"lone continuation", "\x80", 1, false},
        {"bad continuation", "\xC3\x28", 2, false},
        {"0xFE", "\xFE", 1, false},
        {"0xFF", "\xFF", 1, false},
        {"truncated sequence", "\xC3", 1, true},
        {"0xFF after 20 ASCII", std::string(20, 'a') + std::string(5, '\xFF'), 25, true},
        {"0xFF as 20th byte", std::string(19, 'a') + std::string(5, '\xFF'), 24, false},
        {"length beyond 0xFF ignored", "ab\xFF", 2, true},
        {"zero length", "\xFF", 0, true},
        {"negative length", "\xFF", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_utf8_string(c.bytes.data(), c.len), c.utf8);
    }
}

// A byte needs two characters, and one place is kept for the terminator. Three bytes fit in 7; a
// size of 6 leaves room for two of them, 3 for one and 2 for none. The result counts characters
// without the terminator.
TEST(Hex, HexToStringWritesWholePairsThatFit) {
    const unsigned char in[] = {0xAB, 0x01, 0xFF};
    struct Case {
        int len, outSize;
        std::string text;
        int written;
    } cases[] = {
        {3, 7, "ab01ff", 6}, {3, 16, "ab01ff", 6}, {3, 6, "ab01", 4}, {3, 3, "ab", 2}, {3, 2, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outSize);
        // The extra '#' just past the stated size reveals a write beyond it.
        std::vector<char> out(static_cast<size_t>(c.outSize) + 1, '#');
        EXPECT_EQ(HexToString(in, c.len, out.data(), c.outSize), c.written);
        EXPECT_EQ(std::string(out.data()), c.text);
        EXPECT_EQ(out[static_cast<size_t>(c.outSize)], '#');
    }
    char untouched[4] = "###";
    // With no input, or a size of 1, the buffer is not written at all, not even a terminator,
    // unlike size 2 above, which yields an empty string.
    EXPECT_EQ(HexToString(in, 0, untouched, 4), 0);
    EXPECT_EQ(HexToString(in, 3, untouched, 1), 0);
    EXPECT_EQ(std::string(untouched), "###");
}

TEST(Hex, Conversions) {
    // The length is given because the data starts with a NUL. The bytes 0x80 and 0xff check that a
    // negative char still gives just two digits.
    EXPECT_EQ(bytestohexstring("\x00\x7f\x80\xff", 4), "007f80ff");
    EXPECT_EQ(bytestohexstring("abc", 0), "");

    const std::pair<char, int> signs[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'A', 10}, {'f', 15},
                                          {'F', 15}, {'g', -1}, {'G', -1}, {' ', -1}, {'\0', -1}};
    for (const auto& s : signs) EXPECT_EQ(getIndexOfSigns(s.first), s.second) << s.first;

    const std::pair<const char*, int64_t> values[] = {
        {"", 0}, {"ff", 255}, {"FF", 255}, {"1A2b", 0x1A2B}, {"7fffffffffffffff", INT64_MAX}};
    for (const auto& v : values) EXPECT_EQ(hexToDec(v.first), v.second) << v.first;

    // A single last digit becomes a byte of its own: "414" gives 0x41 and then 0x04. The expected
    // text that starts with a NUL needs its explicit length of 2, or it would be empty.
    const std::pair<std::string, std::string> strings[] = {
        {"", ""}, {"414243", "ABC"}, {"00ff", std::string("\0\xff", 2)}, {"414", "A\x04"}};
    for (const auto& s : strings) EXPECT_EQ(hex2string(s.first), s.second) << s.first;
}

}  // namespace
