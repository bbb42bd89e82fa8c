/*
 * Covers reading, importing and deleting the seal images of a token. Seals get there in two ways:
 * addSeal uses the token tool and needs no login, while ZKDImportSeal goes through the API and
 * does. They are read back as the stamp, by name, as a name list or as structured data.
 * SealStoreTest adds a ready token T1 to the plain fixture, and its tests log in by calling
 * verified() at the point where they need it.
 */
#include <fstream>

#include "Pellix.h"
#include "crypto/Base64.h"
#include "store/TokenStore.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

namespace {

// The fields start with values no seal has, so an output the call did not write shows up: sealInfo
// has to turn from "old" into "".
struct Stamp {
    int width = -1;
    int height = -1;
    std::string name = "old";
    std::string image = "old";
    int kind = -1;
    std::string sealInfo = "old";
};

bool readStamp(Stamp& s) { return ZKDGetDoriStampImg(s.width, s.height, s.name, s.image, s.kind, s.sealInfo); }

}  // namespace

class SealApiTest : public StoreFixture {
protected:
    // Works on T1, which must exist by then. The image file is rewritten on each call, so seals
    // added this way share one picture and differ by name and extra options.
    void addSeal(const std::string& name, const std::vector<std::string>& extra = {}) {
        writeSealImage(path("seal.png"));
        std::vector<std::string> args{"seal", "T1", "--name", name, "--image", path("seal.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        mustTool(args);
    }
};

TEST_F(SealApiTest, StampIsTheFirstSeal) {
    makeToken("T1");
    Stamp none;
    // A token without seals is a failure with its own text, not an empty stamp.
    EXPECT_FALSE(readStamp(none));
    EXPECT_EQ(ZKDGetLastError(), "文件不存在");

    addSeal("公章", {"--width", "42", "--height", "30"});
    addSeal("second");
    Stamp s;
    ASSERT_TRUE(readStamp(s)) << ZKDGetLastError();
    EXPECT_EQ(s.width, 42);
    EXPECT_EQ(s.height, 30);
    EXPECT_EQ(s.name, "公章");
    std::ifstream in(path("seal.png"), std::ios::binary);
    EXPECT_EQ(base64::decode(s.image), std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.sealInfo, "");
}

TEST_F(SealApiTest, StructuredSealCarriesItsInformation) {
    makeToken("T1");
    std::ofstream(path("seal.info"), std::ios::binary) << "seal-structure";
    addSeal("公章", {"--info", path("seal.info")});
    Stamp s;
    ASSERT_TRUE(readStamp(s)) << ZKDGetLastError();
    // Kind is 1 when the seal carries structured information and 0 for a bare image.
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(base64::decode(s.sealInfo), "seal-structure");
}

TEST_F(SealApiTest, NoTokenNoStamp) {
    Stamp s;
    EXPECT_FALSE(readStamp(s));
    EXPECT_EQ(ZKDGetLastError(), "设备没有连接");
}

namespace {

struct SealRecord {
    std::string name;
    int type = -1;
    std::string sealInfo = "old";
    std::string image = "old";
    int width = -1;
    int height = -1;
    std::string expiredTime = "old";
};

// The name is passed by reference along with the outputs, so it is put into the record first.
bool readSeal(const std::string& name, SealRecord& r) {
    r.name = name;
    return ZKDGetSealInfoByName(r.name, r.type, r.sealInfo, r.image, r.width, r.height, r.expiredTime);
}

// Just the leading signature bytes are real and the rest is filler, so the import can't depend on
// decoding the picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png body";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg body";

}  // namespace

class SealStoreTest : public SealApiTest {
protected:
    void SetUp() override {
        SealApiTest::SetUp();
        makeToken("T1");
    }
    // Kept out of SetUp so that a test can first check what is refused without a login.
    void verified() { ASSERT_EQ(ZKDVerifyPin("123456", "T1"), -1) << ZKDGetLastError(); }
};

TEST_F(SealStoreTest, ImportedImagesReadBackUnderTheirNames) {
    verified();
    // A name of the form width_height also sets the size: "42_30" reads back as 42 by 30, while
    // "seal.dat" gets 40 by 40.
    ASSERT_TRUE(ZKDImportSeal(base64::encode(kPng), "42_30")) << ZKDGetLastError();
    ASSERT_TRUE(ZKDImportSeal(base64::encode(kJpeg), "seal.dat")) << ZKDGetLastError();
    EXPECT_EQ(ZKDGetDOriSealNameList(), (std::vector<std::string>{"42_30", "seal.dat"}));

    SealRecord r;
    ASSERT_TRUE(readSeal("42_30", r)) << ZKDGetLastError();
    EXPECT_EQ(r.name, "42_30");
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.sealInfo, "");
    EXPECT_EQ(base64::decode(r.image), kPng);
    EXPECT_EQ(r.width, 42);
    EXPECT_EQ(r.height, 30);
    EXPECT_EQ(r.expiredTime, "");
    ASSERT_TRUE(readSeal("seal.dat", r));
    EXPECT_EQ(base64::decode(r.image), kJpeg);
    EXPECT_EQ(r.width, 40);
    EXPECT_EQ(r.height, 40);

    // Same name: replaced, not doubled.
    ASSERT_TRUE(ZKDImportSeal(base64::encode(kJpeg), "42_30"));
    // The replaced seal moves to the end of the list, since the old entry goes and the new one is
    // appended.
    EXPECT_EQ(ZKDGetDOriSealNameList(), (std::vector<std::string>{"seal.dat", "42_30"}));
    ASSERT_TRUE(readSeal("42_30", r));
    EXPECT_EQ(base64::decode(r.image), kJpeg);
}

TEST_F(SealStoreTest, RefusedImportStoresNothing) {
    EXPECT_FALSE(ZKDImportSeal(base64::encode(kPng), "x"));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    verified();
    // Starts with a valid signature, so that only its size, more than the token's whole capacity,
    // can get it refused.
    const std::string huge = kPng + std::string(Token::kDefaultCapacity, 'x');
    const struct {
        std::string data, name, text;
    } cases[] = {
        {base64::encode("GIF89a not ours"), "x", "无效的参数"},
        {"", "x", "无效的参数"},
        {base64::encode(kPng), "", "无效的参数"},
        {base64::encode(kPng), std::string(129, 'n'), "无效的参数"},
        {base64::encode(huge), "x", "空间不足"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ZKDImportSeal(c.data, c.name)) << c.name;
        EXPECT_EQ(ZKDGetLastError(), c.text) << c.name;
    }
    EXPECT_TRUE(TokenStore(storeDir()).load("T1").seals.empty());
}

TEST_F(SealStoreTest, DeleteOneThenClearAll) {
    addSeal("a");
    addSeal("b");
    addSeal("c");
    EXPECT_FALSE(ZKDDeleteSealBySealName("b"));
    EXPECT_EQ(ZKDGetLastError(), "用户没有登录");
    EXPECT_FALSE(ZKDDeleteAllImg());
    verified();
    // Seal names are case-sensitive: "B" does not find "b".
    EXPECT_FALSE(ZKDDeleteSealBySealName("B"));
    EXPECT_EQ(ZKDGetLastError(), "文件不存在");
    ASSERT_TRUE(ZKDDeleteSealBySealName("b")) << ZKDGetLastError();
    EXPECT_EQ(ZKDGetDOriSealNameList(), (std::vector<std::string>{"a", "c"}));
    SealRecord r;
    EXPECT_FALSE(readSeal("b", r));
    EXPECT_EQ(ZKDGetLastError(), "文件不存在");

    ASSERT_TRUE(ZKDDeleteAllImg()) << ZKDGetLastError();
    EXPECT_TRUE(ZKDGetDOriSealNameList().empty());
    // Also true with nothing left, and the last failure text stays as it was.
    EXPECT_TRUE(ZKDDeleteAllImg());
    EXPECT_EQ(ZKDGetLastError(), "文件不存在");
}

TEST_F(SealStoreTest, StructuredSealDataAndExpiryComeFromTheTool) {
    std::string data;
    EXPECT_FALSE(ZKDGetGMSeal(data));
    EXPECT_EQ(ZKDGetLastError(), "文件不存在");
    // A plain seal placed first shows that ZKDGetGMSeal passes over it to the structured one,
    // whereas the stamp is always the first seal.
    addSeal("image");
    std::ofstream(path("seal.info"), std::ios::binary) << "seal-structure";
    addSeal("公章", {"--info", path("seal.info"), "--expires", "2030-01-01 00:00:00"});
    ASSERT_TRUE(ZKDGetGMSeal(data)) << ZKDGetLastError();
    EXPECT_EQ(base64::decode(data), "seal-structure");
    SealRecord r;
    ASSERT_TRUE(readSeal("公章", r));
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(base64::decode(r.sealInfo), "seal-structure");
    EXPECT_EQ(r.expiredTime, "2030-01-01 00:00:00");
}

TEST_F(SealStoreTest, DamagedSealIsListedButNotHandedOut) {
    addSeal("bad", {"--damaged"});
    addSeal("good");
    EXPECT_EQ(ZKDGetDOriSealNameList(), (std::vector<std::string>{"bad", "good"}));
    SealRecord r;
    EXPECT_FALSE(readSeal("bad", r));
    EXPECT_EQ(ZKDGetLastError(), "异常错误");
    EXPECT_TRUE(readSeal("good", r));
    Stamp s;
    // The damaged seal is the first one, and the stamp fails rather than falling back to "good".
    EXPECT_FALSE(readStamp(s));
    EXPECT_EQ(ZKDGetLastError(), "异常错误");
}

TEST_F(SealStoreTest, NoTokenNoNames) {
    mustTool({"remove", "T1"});
    // Without an inserted token the result is an empty list, the same as for a token with no
    // seals.
    EXPECT_TRUE(ZKDGetDOriSealNameList().empty());
}
