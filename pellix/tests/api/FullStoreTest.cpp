/*
 * Puts the store on a small file system, fills it so that a changed try counter cannot be saved,
 * and checks that PINs are then refused, right or wrong. After room is made, the counters on disk
 * must be unchanged and normal counting goes on.
 */
#include <fstream>
#include <memory>
#include <sys/stat.h>

#include "Pellix.h"
#include "store/TokenStore.h"
#include "support/SmallDisk.h"
#include "support/StoreFixture.h"

using namespace pellix::test;

// The token store on a small file system of its own, which the test fills:
// every try at a PIN must still count, or be refused.
class FullStoreTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // The disk is mounted before the token is made, so that the token file lies on it.
        ASSERT_EQ(mkdir(storeDir().c_str(), 0700), 0);
        disk_ = std::make_unique<SmallDisk>(storeDir());
        if (!disk_->mounted()) GTEST_SKIP() << disk_->why();
        makeToken("T1");
    }

    void fill() const { ASSERT_TRUE(disk_->fill()); }
    void makeRoom() const { ASSERT_TRUE(disk_->makeRoom()); }
    // Loads the token afresh, so the counters come from the file and not from the library's own
    // state.
    pellix::Token onDisk() const { return pellix::TokenStore(storeDir()).load("T1"); }

private:
    std::unique_ptr<SmallDisk> disk_;
};

TEST_F(FullStoreTest, PinTriesThatCannotBeCountedAreRefused) {
    fill();
    // Ten tries are more than the six a PIN has. A return of 0 also means that no tries are left,
    // so the error text tells the cases apart.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ZKDVerifyPin("000000", "T1"), 0);
        EXPECT_EQ(ZKDGetLastError(), "空间不足");
    }
    // The right PIN gives no other answer and does not log in.
    EXPECT_EQ(ZKDVerifyPin("123456", "T1"), 0);
    EXPECT_EQ(ZKDGetLastError(), "空间不足");
    EXPECT_FALSE(ZKDIsPinVerified());

    makeRoom();
    EXPECT_EQ(onDisk().triesLeft, 6);
    EXPECT_EQ(ZKDVerifyPin("000000", "T1"), 5);
    EXPECT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    EXPECT_EQ(onDisk().triesLeft, 6);
}

TEST_F(FullStoreTest, AdminPinTriesThatCannotBeCountedAreRefused) {
    // Returns 5, 4, 3, 2, 1, 0: six wrong tries block the PIN.
    for (int left = 5; left >= 0; --left) ASSERT_EQ(ZKDVerifyPin("000000", "T1"), left);
    const std::string askpass = path("askpass.sh");
    std::ofstream(askpass) << "#!/bin/sh\necho " << kAdminPin << "\n";
    chmod(askpass.c_str(), 0700);
    setenv("PELLIX_ASKPASS", askpass.c_str(), 1);
    fill();
    EXPECT_FALSE(ZKDUnblockPIN("888888"));
    EXPECT_EQ(ZKDGetLastError(), "空间不足");
    makeRoom();
    EXPECT_TRUE(ZKDIsDoriLocked());
    EXPECT_EQ(onDisk().adminTriesLeft, 6);
    EXPECT_TRUE(ZKDUnblockPIN("888888")) << ZKDGetLastError();
    EXPECT_EQ(ZKDVerifyPin("888888", "T1"), -1);
}
