/*
 * Changes tokens with the command line tool and checks what the device calls then report: the
 * list, the selection, the type, the containers and the free space. Creating a token and inserting
 * it are separate steps, and an id is listed only once inserted. Clearing is tried before and
 * after the PIN is verified, since it must be refused without it.
 */
#include <algorithm>

#include "Pellix.h"
#include "support/StoreFixture.h"

using namespace pellix::test;
using Ids = std::vector<std::string>;

class DeviceApiTest : public StoreFixture {};

TEST_F(DeviceApiTest, NoTokenMeansEmptyListAndNoSelection) {
    EXPECT_TRUE(ZKDGetDeviceIds().empty());
    std::string id = "stale";
    EXPECT_FALSE(ZKDGetCurrentDeviceId(id));
    // A failed query empties the id, so a caller cannot go on with a stale one.
    EXPECT_EQ(id, "");
    EXPECT_EQ(ZKDGetLastError(), "设备没有连接");
    std::string type;
    EXPECT_FALSE(ZKDGetDoriType(type));
    EXPECT_FALSE(ZKDIsDoriLocked());
    EXPECT_EQ(ZKDGetContainers(), "");
    EXPECT_EQ(ZKDGetDoriFreeSpace(), 0);
    EXPECT_FALSE(ZKDClearDori());
    EXPECT_EQ(ZKDGetLastError(), "设备没有连接");
}

TEST_F(DeviceApiTest, SelectionFollowsInsertionOrderAndFallsBackOnRemoval) {
    mustTool({"create", "--id", "B2"});
    mustTool({"create", "--id", "A1"});
    mustTool({"create", "--id", "C3"});
    mustTool({"insert", "B2"});
    mustTool({"insert", "A1"});
    // Insertion order, not sorted order, which would put A1 first. C3 exists but was never
    // inserted, so it is absent.
    EXPECT_EQ(ZKDGetDeviceIds(), (Ids{"B2", "A1"}));
    std::string id;
    ASSERT_TRUE(ZKDGetCurrentDeviceId(id));
    EXPECT_EQ(id, "B2");

    std::string wanted = "A1";
    ASSERT_TRUE(ZKDChangeCurrentDeviceId(wanted));
    ASSERT_TRUE(ZKDGetCurrentDeviceId(id));
    EXPECT_EQ(id, "A1");

    // Not inserted, unknown, empty, and a path that leads to a real id: each is refused with the
    // same text and the selection stays on A1.
    for (std::string refused : {"C3", "ZZ", "", "../A1"}) {
        EXPECT_FALSE(ZKDChangeCurrentDeviceId(refused)) << refused;
        EXPECT_EQ(ZKDGetLastError(), "设备名称错误");
    }
    ASSERT_TRUE(ZKDGetCurrentDeviceId(id));
    EXPECT_EQ(id, "A1");

    mustTool({"remove", "A1"});
    ASSERT_TRUE(ZKDGetCurrentDeviceId(id));
    EXPECT_EQ(id, "B2");
    mustTool({"remove", "B2"});
    EXPECT_FALSE(ZKDGetCurrentDeviceId(id));
    EXPECT_EQ(id, "");
}

TEST_F(DeviceApiTest, TypeContainersAndFreeSpaceOfTheSelectedToken) {
    makeToken("T1", "rsa", {"--type", "2"});
    std::string type;
    ASSERT_TRUE(ZKDGetDoriType(type));
    EXPECT_EQ(type, "2");
    EXPECT_EQ(ZKDGetContainers(), "container1");
    EXPECT_FALSE(ZKDIsDoriLocked());
    const int before = ZKDGetDoriFreeSpace();
    // The bounds are 990000 and 1048576, both exclusive.
    EXPECT_GT(before, 1000000 - 10000);
    EXPECT_LT(before, 1024 * 1024);
    writeSealImage(path("s.png"));
    mustTool({"seal", "T1", "--name", "s", "--image", path("s.png")});
    // The seal takes exactly 208; the clearing test below expects the same amount back.
    EXPECT_EQ(ZKDGetDoriFreeSpace(), before - 208);
}

TEST_F(DeviceApiTest, ClearingNeedsTheVerifiedPin) {
    makeToken("T1");
    writeSealImage(path("s.png"));
    mustTool({"seal", "T1", "--name", "s", "--image", path("s.png")});
    std::string name = "container1";
    EXPECT_FALSE(ZKDClearDoriCnt(name));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    EXPECT_FALSE(ZKDClearDori());
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    EXPECT_EQ(ZKDGetContainers(), "container1");

    ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1);
    std::string unknown = "nope";
    EXPECT_FALSE(ZKDClearDoriCnt(unknown));
    EXPECT_EQ(ZKDGetLastError(), "容器不存在");
    EXPECT_TRUE(ZKDClearDoriCnt(name));
    EXPECT_EQ(ZKDGetContainers(), "");
    std::string cert;
    EXPECT_FALSE(ZKDGetCertData(cert));
    EXPECT_EQ(ZKDGetLastError(), "证书未发现");

    // Measured after the container has gone, so the gain of 208 below comes from the seal alone.
    const int beforeClear = ZKDGetDoriFreeSpace();
    ASSERT_TRUE(ZKDClearDori());
    EXPECT_EQ(ZKDGetDoriFreeSpace(), beforeClear + 208);  // the seal went too
    std::string type;
    EXPECT_TRUE(ZKDGetDoriType(type));  // id, type and PIN stay
    EXPECT_EQ(ZKDVerifyPin("123456", "T1"), -1);
}

TEST_F(DeviceApiTest, UpdateDoriInfoSeesChangesMadeByAnotherProcess) {
    makeToken("T1");
    // Listed once before T2 exists, so the later list shows that the library took up a change made
    // after its first look.
    EXPECT_EQ(ZKDGetDeviceIds(), Ids{"T1"});
    mustTool({"create", "--id", "T2", "--insert"});
    EXPECT_TRUE(ZKDUpdateDoriInfo());
    EXPECT_EQ(ZKDGetDeviceIds(), (Ids{"T1", "T2"}));
}

TEST_F(DeviceApiTest, FileVersionIsSevenCharacters) {
    std::string version;
    EXPECT_TRUE(ZKDGetFileVersion("Corvane.exe", version));
    EXPECT_EQ(version.size(), 7u);
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3);
}
