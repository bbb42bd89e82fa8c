// The seal methods over the real service on a software token: images
// written through the service or the token tool, read back, listed and
// deleted.
#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Base64.h"
#include "MethodFixture.h"
#include "Rpc.h"

namespace {

using namespace e2e;

const std::string kToken = "TOKENA";
const std::string kPin = "PinSeal3391";
// A real PNG signature followed by plain text. The service stores it although no picture could be
// decoded from it, so the sizes expected in the replies cannot come from the image.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png image bytes \x00\xff";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg image bytes";

// What a reply should say about one seal. Tests fill it by position, and height comes well before
// width: a seal 42 wide and 30 high is `{"", 0, "", 30, "42_30", kPng, 42}`. `image` holds raw
// bytes, encoded when the reply is built, while `info` must already be Base64.
struct SealText {
    std::string info;
    int type;
    std::string expires;
    int height;
    std::string name;
    std::string image;
    int width;
};

using Members = std::vector<std::pair<std::string, std::string>>;

// Escapes nothing, so the text must hold no quotes, backslashes or control characters. Non-ASCII
// names go through as they are.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A JSON object of raw member values, written with its keys in byte order
// as the service writes result objects.
std::string Object(Members members) {
    // Byte order puts capitals before small letters, so "SealInfo" comes before "code". Sorting
    // here lets callers join member lists in any order.
    std::sort(members.begin(), members.end());
    std::string text;
    // The opening brace is written with the first member, so the list must not be empty.
    for (const auto& [key, value] : members) text += (text.empty() ? "{" : ",") + Quoted(key) + ":" + value;
    return text + "}";
}

// Shared by the reply for one seal and the elements of the full list, so both expect the same
// seven members.
Members SealMembers(const SealText& s) {
    return {{"SealInfo", Quoted(s.info)},       {"doriType", std::to_string(s.type)},
            {"expiredTime", Quoted(s.expires)}, {"height", std::to_string(s.height)},
            {"sealName", Quoted(s.name)},       {"stampImage", Quoted(CBase64::Encode(s.image))},
            {"width", std::to_string(s.width)}};
}

Members SuccessMembers(const std::string& method) {
    return {{"code", "0"}, {"message", Quoted("SUCCESS")}, {"method", Quoted(method)}};
}

std::string SealInfoReply(const SealText& s) {
    Members members = SealMembers(s);
    const Members answer = SuccessMembers("getSealInfoByName");
    // Seal and answer members share one flat object, not a nested one. Once sorted they
    // interleave: SealInfo, code, doriType, expiredTime, height, message, method, sealName,
    // stampImage, width.
    members.insert(members.end(), answer.begin(), answer.end());
    return Reply(Object(members));
}

// "getDoriStampImg" of the first seal; "base64SealInfo" only when given.
std::string StampReply(const SealText& s, const std::string* base64SealInfo = nullptr) {
    Members members = SuccessMembers("getDoriStampImg");
    members.insert(members.end(), {{"height", std::to_string(s.height)},
                                   {"sealId", Quoted("")},
                                   {"sealName", Quoted(s.name)},
                                   {"stampImage", Quoted(CBase64::Encode(s.image))},
                                   {"width", std::to_string(s.width)}});
    // With a null pointer the member is left out altogether, which differs from sending it empty.
    if (base64SealInfo != nullptr) members.emplace_back("base64SealInfo", Quoted(*base64SealInfo));
    return Reply(Object(members));
}

std::string AllStampsReply(const std::vector<SealText>& seals) {
    std::string array;
    // No seals leaves the text empty, so the reply then holds `[]`.
    for (const SealText& s : seals) array += (array.empty() ? "" : ",") + Object(SealMembers(s));
    Members members = SuccessMembers("getAllDoriStamp");
    members.emplace_back("SealInfoArray", "[" + array + "]");
    return Reply(Object(members));
}

class SealMethodsTest : public e2e::MethodFixture {
protected:
    // Only prepares the token. Each test calls Start itself, which lets it put seals on the token
    // before the service runs.
    void SetUp() override { bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--cert", "--insert"}); }

    // Writes a seal with the token tool; `extra` adds its options.
    void ToolSeal(const std::string& name, const std::vector<std::string>& extra = {}) const {
        const std::string image = bed.root() + "/seal.png";
        // The temporary stream is closed at the end of this statement, so the tool finds a
        // complete file. Each call overwrites the same path.
        std::ofstream(image, std::ios::binary) << kPng;
        std::vector<std::string> args{"seal", kToken, "--name", name, "--image", image};
        args.insert(args.end(), extra.begin(), extra.end());
        bed.tokens().Run(args);
    }

    std::string NameList() { return Call("getDOriSealNameList"); }
    // `names` is the inside of a JSON array, with quotes and commas already in place; empty text
    // gives an empty list.
    static std::string NameListReply(const std::string& names) {
        return Reply("{\"code\":0,\"message\":\"SUCCESS\",\"method\":\"getDOriSealNameList\",\"nameList\":[" + names +
                     "]}");
    }
};

// Having no seals is a success for the two listing methods, but code 1 for those that must return
// a particular seal.
TEST_F(SealMethodsTest, TokenWithoutSeals) {
    Start();
    EXPECT_EQ(Call("getAllDoriStamp"), AllStampsReply({}));
    EXPECT_EQ(NameList(), NameListReply(""));
    EXPECT_EQ(Call("getDoriStampImg"), Reply(Answer("getDoriStampImg", 1, "文件不存在")));
    EXPECT_EQ(Call("getGMSeal"), Reply(Answer("getGMSeal", 1, "文件不存在")));
    EXPECT_EQ(Call("getSealInfoByName", NamedParams({{"sealName", "none"}})),
              Reply(Answer("getSealInfoByName", 1, "Failed")));
    // Clearing changes the token, so it needs the PIN; with none left it still succeeds.
    EXPECT_EQ(Call("clearSeal"), Reply(Answer("clearSeal", 1, "用户没有登录")));
    VerifyPin(kToken, kPin);
    EXPECT_EQ(Call("clearSeal"), Reply(Success("clearSeal")));
}

TEST_F(SealMethodsTest, WrittenSealsReadBackListAndDelete) {
    Start();
    // The same import succeeds below once the PIN is verified, so the missing login alone causes
    // this refusal.
    EXPECT_EQ(Call("importSealWithName", NamedParams({{"fileName", "42_30"}, {"data", CBase64::Encode(kPng)}})),
              Reply(Answer("importSealWithName", 1, "用户没有登录")));
    VerifyPin(kToken, kPin);
    EXPECT_EQ(Call("clearSeal"), Reply(Success("clearSeal")));
    EXPECT_EQ(Call("importSealWithName", NamedParams({{"fileName", "42_30"}, {"data", CBase64::Encode(kPng)}})),
              Reply(Success("importSealWithName")));
    EXPECT_EQ(Call("importSeal", NamedParams({{"data", CBase64::Encode(kJpeg)}})), Reply(Success("importSeal")));

    // The name "42_30" also sets the size: width 42, height 30. The import without a file name is
    // stored as "seal.dat" and gets 40 by 40.
    const SealText sized{"", 0, "", 30, "42_30", kPng, 42};
    const SealText plain{"", 0, "", 40, "seal.dat", kJpeg, 40};
    EXPECT_EQ(NameList(), NameListReply(R"("42_30","seal.dat")"));
    EXPECT_EQ(Call("getSealInfoByName", NamedParams({{"sealName", "42_30"}})), SealInfoReply(sized));
    EXPECT_EQ(Call("getAllDoriStamp"), AllStampsReply({sized, plain}));
    EXPECT_EQ(Call("getDoriStampImg"), StampReply(sized));

    // A failed delete must leave both seals alone; the next one removes just the named seal, as
    // the list after it shows.
    EXPECT_EQ(Call("deleteSealBySealName", NamedParams({{"sealName", "no such seal"}})),
              Reply(Answer("deleteSealBySealName", 1, "Delete Seal Failed")));
    EXPECT_EQ(Call("deleteSealBySealName", NamedParams({{"sealName", "42_30"}})),
              Reply(Success("deleteSealBySealName")));
    EXPECT_EQ(Call("getAllDoriStamp"), AllStampsReply({plain}));
    EXPECT_EQ(Call("getSealInfoByName", NamedParams({{"sealName", "42_30"}})),
              Reply(Answer("getSealInfoByName", 1, "Failed")));
    EXPECT_EQ(Call("clearSeal"), Reply(Success("clearSeal")));
    EXPECT_EQ(NameList(), NameListReply(""));
}

TEST_F(SealMethodsTest, RefusedSealsStoreNothing) {
    Start();
    VerifyPin(kToken, kPin);
    // Still begins with the PNG signature, so it is refused for its size (1100 * 1024 filler
    // bytes) and not for its type.
    const std::string tooBig = kPng + std::string(1100 * 1024, 'x');
    // The first two cases are answered by the method itself with code 1; the last two fail the
    // parameter check and get a JSON-RPC error instead.
    const struct {
        const char* what;
        std::string params;
        std::string reply;
    } cases[] = {
        {"not an image", NamedParams({{"fileName", "a"}, {"data", CBase64::Encode("GIF89a")}}),
         Reply(Answer("importSealWithName", 1, "无效的参数"))},
        {"no room", NamedParams({{"fileName", "a"}, {"data", CBase64::Encode(tooBig)}}),
         Reply(Answer("importSealWithName", 1, "空间不足"))},
        {"no file name", NamedParams({{"data", CBase64::Encode(kPng)}}), e2e::FaultReply(-32602, "Invalid parameters")},
        {"numeric data", R"([{"fileName":"a","data":42}])", e2e::FaultReply(-32602, "Invalid parameters")},
    };
    for (const auto& c : cases) EXPECT_EQ(Call("importSealWithName", c.params), c.reply) << c.what;
    // Checked once after all the cases: a seal left behind by any of them, even a partly written
    // one that is listed, would show up here.
    EXPECT_EQ(NameList(), NameListReply(""));
}

TEST_F(SealMethodsTest, StructuredSealCarriesItsData) {
    // Closed at the end of the statement, before the tool is told to read it.
    std::ofstream(bed.root() + "/seal.info", std::ios::binary) << "seal structure";
    ToolSeal("公章", {"--info", bed.root() + "/seal.info", "--expires", "2030-12-31 23:59:59"});
    Start();
    const std::string info = CBase64::Encode(std::string("seal structure"));
    EXPECT_EQ(Call("getGMSeal"),
              Reply("{\"code\":0,\"gmSealData\":\"" + info + "\",\"message\":\"SUCCESS\",\"method\":\"getGMSeal\"}"));
    // A seal with a structure is expected with type 1, where those without one have type 0. No
    // size was given, so it is 40 by 40.
    const SealText seal{info, 1, "2030-12-31 23:59:59", 40, "公章", kPng, 40};
    EXPECT_EQ(Call("getSealInfoByName", NamedParams({{"sealName", "公章"}})), SealInfoReply(seal));
    // The structure that getGMSeal returned appears here again, as "base64SealInfo".
    EXPECT_EQ(Call("getDoriStampImg"), StampReply(seal, &info));
}

TEST_F(SealMethodsTest, OneUnreadableSealFailsTheWholeList) {
    ToolSeal("first");
    // The damaged seal stands between two good ones, so there are readable seals on both sides of
    // it.
    ToolSeal("second", {"--damaged"});
    ToolSeal("third");
    Start();
    // Listing names still works with the damaged seal present and includes its name.
    EXPECT_EQ(NameList(), NameListReply(R"("first","second","third")"));
    // The two good seals are not returned as a partial list; the whole call fails.
    EXPECT_EQ(Call("getAllDoriStamp"), Reply(Answer("getAllDoriStamp", 1, "Failed")));
    // Looking up one seal by name is not affected by damage to another.
    EXPECT_EQ(Call("getSealInfoByName", NamedParams({{"sealName", "third"}})),
              SealInfoReply({"", 0, "", 40, "third", kPng, 40}));
}

}  // namespace
