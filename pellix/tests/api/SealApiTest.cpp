#include <fstream>

#include "Pellix.h"
#include "crypto/Base64.h"
#include "support/StoreFixture.h"

using namespace pellix;
using namespace pellix::test;

namespace {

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
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(base64::decode(s.sealInfo), "seal-structure");
}

TEST_F(SealApiTest, NoTokenNoStamp) {
    Stamp s;
    EXPECT_FALSE(readStamp(s));
    EXPECT_EQ(ZKDGetLastError(), "设备没有连接");
}
