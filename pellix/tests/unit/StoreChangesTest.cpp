// The store-changes epoch lets caches skip the store only while nothing in
// it has changed: every kind of change moves it, reads do not.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/Files.h"
#include "store/StoreChanges.h"
#include "store/StoreLock.h"
#include "support/TempDir.h"

using namespace pellix;
namespace fs = std::filesystem;

namespace {

class StoreChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        files::makeDirs(dir_ + "/inserted");
        files::makeDirs(dir_ + "/tokens");
        files::writeAtomic(dir_ + "/tokens/T1.token", "{}");
        files::writeAtomic(dir_ + "/inserted/T1", "1");
    }

    // The epoch after it has settled on the store as it is now.
    uint64_t settled() {
        storechanges::epoch(dir_);
        return storechanges::epoch(dir_);
    }

    test::TempDir tmp_;
    std::string dir_ = tmp_.path();
};

struct Change {
    const char* what;
    std::function<void(const std::string& dir)> apply;
};

const Change kChanges[] = {
    {"token file rewritten", [](const std::string& d) { files::writeAtomic(d + "/tokens/T1.token", "{ }"); }},
    {"token file deleted", [](const std::string& d) { files::removeDurably(d + "/tokens/T1.token"); }},
    // The cases after it run on the new folder.
    {"inserted folder replaced",
     [](const std::string& d) {
         fs::remove_all(d + "/inserted");
         files::makeDirs(d + "/inserted");
         files::writeAtomic(d + "/inserted/T1", "1");
     }},
    {"token inserted", [](const std::string& d) { files::writeAtomic(d + "/inserted/T2", "2"); }},
    {"token removed", [](const std::string& d) { files::removeDurably(d + "/inserted/T1"); }},
    {"store lock held and let go", [](const std::string& d) { StoreLock lock(d + "/.lock"); }},
};

TEST_F(StoreChangesTest, EveryChangeMovesTheEpochAndReadsDoNot) {
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.what);
        const uint64_t before = settled();
        (void)files::read(dir_ + "/tokens/T1.token");
        (void)files::entries(dir_ + "/inserted");
        (void)StoreLock::generation(dir_ + "/.lock");
        EXPECT_EQ(storechanges::epoch(dir_), before);
        change.apply(dir_);
        EXPECT_NE(storechanges::epoch(dir_), before);
    }
}

TEST_F(StoreChangesTest, AnotherStoreOrAnUnwatchableOneMovesItAtEveryCall) {
    const uint64_t here = settled();
    const uint64_t elsewhere = storechanges::epoch(dir_ + "/missing");
    EXPECT_NE(elsewhere, here);
    EXPECT_NE(storechanges::epoch(dir_ + "/missing"), elsewhere);
    // Back to the first store: what was read of it before must be read again.
    EXPECT_NE(storechanges::epoch(dir_), here);
}

}  // namespace
