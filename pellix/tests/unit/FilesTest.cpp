/*
 * Exercises the file helpers on a real temporary folder: replacing a file, reading a missing one,
 * creating nested folders and removing a file twice. Permissions are read back with stat.
 */
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/Files.h"
#include "support/TempDir.h"

using namespace pellix;
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    test::TempDir tmp_;
    std::string dir_ = tmp_.path();
};

TEST_F(FilesTest, AtomicWriteReplacesWholeContentOwnerOnlyWithoutLeftovers) {
    const std::string file = dir_ + "/a";
    files::writeAtomic(file, "first, longer content");
    // Shorter than the first content on purpose: writing over the old bytes in place would leave
    // "second longer content".
    files::writeAtomic(file, "second");
    EXPECT_EQ(files::read(file), std::optional<std::string>("second"));
    struct stat st = {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Exactly one entry may remain; a temporary file left by either write would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, ReadOfMissingFileIsEmptyOptional) { EXPECT_FALSE(files::read(dir_ + "/missing").has_value()); }

TEST_F(FilesTest, MakeDirsCreatesParentsOwnerOnly) {
    const std::string deep = dir_ + "/x/y/z";
    files::makeDirs(deep);
    files::makeDirs(deep);  // existing is fine
    struct stat st = {};
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FilesTest, RemoveDurablyIgnoresMissingFile) {
    files::writeAtomic(dir_ + "/b", "x");
    files::removeDurably(dir_ + "/b");
    files::removeDurably(dir_ + "/b");
    EXPECT_FALSE(files::read(dir_ + "/b").has_value());
}
