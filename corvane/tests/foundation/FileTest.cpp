/*
 * Tests reading a whole file into a ByteArray and replacing a file's content from memory, with
 * zero bytes kept in both directions. Reading a missing file leaves the caller's buffer as it was,
 * while reading an empty one empties it. Saving overwrites an existing file but does not create
 * missing folders.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

std::string bytesOf(const ByteArray& b) {
    return b.IsEmpty() ? std::string() : std::string(b.data(), static_cast<size_t>(b.length()));
}

class WholeFile : public ::testing::Test {
protected:
    std::string path(const char* name) const { return (fs::path(m_dir.path()) / name).string(); }
    TempDir m_dir;
};

TEST_F(WholeFile, ReadFileGivesExactlyTheBytes) {
    // 70000 bytes are more than 65535, so a 16-bit count or a single 64 KiB read would fall short.
    const std::string contents[] = {"hello", std::string("a\0b\0", 4), std::string(70000, 'z')};
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        writeText(path("f"), content);
        ByteArray out("previous", 8);
        readFile(path("f"), out);
        EXPECT_EQ(out.length(), static_cast<int>(content.size()));
        EXPECT_EQ(bytesOf(out), content);
    }
}

TEST_F(WholeFile, ReadFileOfMissingOrEmptyFile) {
    ByteArray kept("previous", 8);
    readFile(path("missing"), kept);
    EXPECT_EQ(bytesOf(kept), "previous");

    writeText(path("empty"), "");
    ByteArray emptied("previous", 8);
    readFile(path("empty"), emptied);
    EXPECT_TRUE(emptied.IsEmpty());
}

TEST_F(WholeFile, SaveFileReplacesTheContent) {
    // The old content is longer than the new, so a write without truncation would leave its tail
    // behind.
    writeText(path("f"), "a much longer old content");
    saveFile(path("f"), "new", 3);
    EXPECT_EQ(readText(path("f")), "new");

    saveFile(path("f"), ByteArray("x\0y", 3));
    EXPECT_EQ(readText(path("f")), std::string("x\0y", 3));

    // Length 0 wins over the text behind the pointer: the file is truncated, not left alone or
    // removed.
    saveFile(path("f"), "ignored", 0);
    EXPECT_TRUE(fs::exists(path("f")));
    EXPECT_EQ(readText(path("f")), "");
}

TEST_F(WholeFile, SaveFileIntoMissingFolderCreatesNothing) {
    saveFile(path("missing/f"), "data", 4);
    EXPECT_FALSE(fs::exists(path("missing")));
}

}  // namespace
