// Signing jobs over the real service, a software token and the fake signing
// platform, which checks every returned signature with the certificate the
// job started with and refuses any that does not verify.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "FakePlatform.h"
#include "LogScan.h"
#include "Rpc.h"
#include "TestBed.h"
#include "WsClient.h"

namespace {

using namespace e2e;

const std::string kToken = "TOKENA";
const std::string kSignBean = R"({"contractId":"c-1","pages":[1,2]})";

std::string Push(const std::string& method, unsigned code, const std::string& message) {
    return R"({"jsonrpc":"2.0","result":{"method":")" + method + R"(","code":)" + std::to_string(code) +
           R"(,"message":")" + message + R"("}})";
}

std::string Started(const std::string& method) { return Reply(e2e::Answer(method, 666, "成功")); }

// The next `count` messages of a connection other than token events, sorted:
// a job's push may come before or after its 666 answer.
std::vector<std::string> Messages(e2e::WsClient& client, size_t count) {
    std::vector<std::string> texts;
    while (texts.size() < count) {
        const auto message = client.Receive(std::chrono::seconds(30));
        if (!message) break;
        if (message->payload.find("doriStatusChanged") == std::string::npos) texts.push_back(message->payload);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

rapidjson::Document Parsed(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    return doc;
}

std::vector<std::string> MemberNames(const std::string& body) {
    const rapidjson::Document doc = Parsed(body);
    std::vector<std::string> names;
    if (!doc.IsObject()) return names;
    for (const auto& m : doc.GetObject()) names.emplace_back(m.name.GetString());
    return names;
}

class SigningJobsTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("no_proxy", "*", 1); }

    // A token without PIN, so that the jobs may sign at once.
    void CreateToken(const std::string& alg = "rsa") const {
        bed.tokens().Run({"create", "--id", kToken, "--type", "3", "--alg", alg, "--cert", "--insert"});
    }

    void Start(int digests, const std::string& settings = "") {
        platform = std::make_unique<fakes::FakePlatform>(digests);
        platform->checkSignatures();
        service = bed.Start({{}, settings});
        client = std::make_unique<e2e::WsClient>(service->port());
        observer = std::make_unique<e2e::WsClient>(service->port());
    }

    std::string PlatformUrl() const { return "http://127.0.0.1:" + std::to_string(platform->port()); }
    std::string JobParams() const { return NamedParams({{"signBean", kSignBean}, {"service", PlatformUrl()}}); }

    // Runs one job and checks the answer and the one push on both connections.
    // The OFD job signs the hash of the bytes the digest text decodes to;
    // the others sign those bytes as a ready digest.
    void RunJob(const std::string& method, const std::string& push) {
        platform->checkSignatures(method == "signOFD" ? fakes::Reading::DecodedMessage : fakes::Reading::ReadyDigest);
        client->Send(Request(method, JobParams()));
        EXPECT_EQ(Messages(*client, 2), Sorted({Started(method), push}));
        EXPECT_EQ(Messages(*observer, 1), std::vector<std::string>{push});
        ExpectNoFurtherPush();
    }

    // A later reply comes next, so no second push of the job was on its way.
    void ExpectNoFurtherPush() {
        for (auto* c : {client.get(), observer.get()}) {
            EXPECT_EQ(Call(*c, Request("getCurrentDeviceId")).rfind(R"({"jsonrpc":"2.0","id":1,)", 0), 0u);
        }
    }

    // The reply to a request; token events on the way are passed over.
    static std::string Call(e2e::WsClient& c, const std::string& request) {
        c.Send(request);
        const auto texts = Messages(c, 1);
        return texts.empty() ? std::string() : texts.front();
    }

    std::vector<fakes::RecordedRequest> Requests() const { return platform->requests(); }

    e2e::TestBed bed;
    std::unique_ptr<fakes::FakePlatform> platform;
    std::unique_ptr<e2e::Service> service;
    std::unique_ptr<e2e::WsClient> client;
    std::unique_ptr<e2e::WsClient> observer;
};

struct JobCase {
    std::string method;
    std::string startPath;
    std::string signPath;
    std::string pushMethod;
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.method; }

class JobKindsTest : public SigningJobsTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(JobKindsTest, OneDigestJobEndsWithOnePush) {
    CreateToken();
    Start(1);
    RunJob(GetParam().method, Push(GetParam().pushMethod, 0, ""));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, GetParam().startPath);
    EXPECT_EQ(requests[1].target, GetParam().signPath);
}

TEST_P(JobKindsTest, ThreeDigestJobReturnsWhatEachAnswerGave) {
    CreateToken();
    Start(3);
    RunJob(GetParam().method, Push(GetParam().pushMethod, 0, ""));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const auto& req = requests[static_cast<size_t>(k)];
        EXPECT_EQ(req.target, GetParam().signPath);
        EXPECT_EQ(MemberNames(req.body), (std::vector<std::string>{"base64SignedData", "key", "keys", "index"}));
        const rapidjson::Document body = Parsed(req.body);
        EXPECT_EQ(std::string(body["key"].GetString()), "key-" + std::to_string(k));
        EXPECT_EQ(std::string(body["keys"].GetString()), "keys-" + std::to_string(k));
        EXPECT_EQ(body["index"].GetInt(), k - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, JobKindsTest,
    ::testing::Values(JobCase{"sign", "/contract/ukeysign/start", "/contract/ukeysign/sign", "sign"},
                      JobCase{"signOFD", "/contract/ukeysign/start", "/contract/ukeysign/sign", "signOFD"},
                      JobCase{"signPDFAndOFD", "/contract/ukeysign/start", "/contract/ukeysign/sign", "sign"},
                      JobCase{"signToIdentification", "/corp/ukeysign/start", "/corp/ukeysign/sign",
                              "signToIdentification"}),
    [](const auto& info) { return info.param.method; });

TEST_F(SigningJobsTest, PlatformRefusingTheSecondSignatureIsPushedWithItsMessage) {
    CreateToken();
    Start(3);
    platform->refuseSignature(2, 7, R"(合同"c-1"已撤销)");
    RunJob("sign", Push("sign", 999, R"(合同\"c-1\"已撤销)"));
    EXPECT_EQ(Requests().size(), 3u);
}

TEST_F(SigningJobsTest, TokenRemovedMidJobEndsItWithTheLibrarysText) {
    CreateToken();
    Start(3);
    platform->onSignature([this](int k) {
        if (k == 1) bed.tokens().Remove(kToken);
    });
    RunJob("sign", Push("sign", 1, "设备没有连接"));
    EXPECT_EQ(Requests().size(), 2u);
}

// The library selects the next token when the selected one goes, and any
// client may select another: neither may sign for a job opened on another
// token. The fake platform refuses any signature but the first token's, so
// a push with code 1 after two requests means none of the other's came.
class JobTokenTest : public SigningJobsTest {
protected:
    const std::string kOther = "TOKENS";

    // A three-digest job on the first token, with `change` made by another
    // client once the first signature has reached the platform.
    void ExpectJobEndsWhen(const std::function<void(e2e::WsClient&)>& change, const std::string& text) {
        CreateToken();
        bed.tokens().Run({"create", "--id", kOther, "--type", "3", "--alg", "rsa", "--cert", "--insert"});
        Start(3);
        e2e::WsClient another(service->port());
        ASSERT_EQ(Call(another, Request("getCurrentDeviceId")),
                  Reply(R"({"code":0,"currentDevId":")" + kToken +
                        R"(","message":"SUCCESS","method":"getCurrentDeviceId"})"));
        platform->onSignature([&](int k) {
            if (k == 1) change(another);
        });
        RunJob("sign", Push("sign", 1, text));
        EXPECT_EQ(Requests().size(), 2u);
    }
};

TEST_F(JobTokenTest, TokenRemovedWhileAnotherIsReady) {
    ExpectJobEndsWhen([this](e2e::WsClient&) { bed.tokens().Remove(kToken); }, "设备没有连接");
}

TEST_F(JobTokenTest, AnotherClientSelectsAnotherToken) {
    ExpectJobEndsWhen(
        [this](e2e::WsClient& another) {
            EXPECT_EQ(Call(another, Request("matchDeviceId", NamedParams({{"deviceId", kOther}}))),
                      Reply(e2e::Success("matchDeviceId")));
        },
        "设备名称错误");
}

// A reply to a request with id 1 from the connection; pushes on the way are
// passed over.
std::string NextReply(e2e::WsClient& c) {
    for (;;) {
        const auto message = c.Receive(std::chrono::seconds(30));
        if (!message) return {};
        if (message->payload.find(R"("id":1)") != std::string::npos) return message->payload;
    }
}

// Clients select the other token and back as fast as they can while jobs
// opened on the first one run: the fake platform, which checks every
// returned signature with the certificate of the jobs' token and refuses
// any other, sees none by the other token, and each job either signs all
// its digests or ends with code 1.
TEST_F(JobTokenTest, SelectionFlippedBackAndForthDuringJobs) {
    CreateToken();
    bed.tokens().Run({"create", "--id", kOther, "--type", "3", "--alg", "rsa", "--cert", "--insert"});
    constexpr int kRounds = 8;
    constexpr int kJobs = 16;
    Start(100, R"("maxRunningJobs":16)");
    std::vector<std::unique_ptr<e2e::WsClient>> flippers;
    for (int i = 0; i < 4; ++i) flippers.push_back(std::make_unique<e2e::WsClient>(service->port()));
    const std::string signedAll = Push("sign", 0, "");
    const std::string otherSelected = Push("sign", 1, "设备名称错误");
    for (int round = 0; round < kRounds; ++round) {
        for (int job = 0; job < kJobs; ++job) {
            client->Send(Request("sign", JobParams()));
            ASSERT_EQ(NextReply(*client), Started("sign"));
        }
        // Each client selects the other token and back in two messages sent
        // together: it stays selected only while the service answers the
        // first, so the jobs' checks seldom see it.
        std::atomic<bool> stop{false};
        std::vector<std::thread> flipping;
        for (auto& flipper : flippers) {
            flipping.emplace_back([&stop, &flipper, this] {
                while (!stop) {
                    for (const std::string& id : {kOther, kToken})
                        flipper->Send(Request("matchDeviceId", NamedParams({{"deviceId", id}})));
                    for (int reply = 0; reply < 2; ++reply)
                        EXPECT_EQ(NextReply(*flipper), Reply(e2e::Success("matchDeviceId")));
                }
            });
        }
        const std::vector<std::string> pushes = Messages(*observer, kJobs);
        stop = true;
        for (auto& thread : flipping) thread.join();
        ASSERT_EQ(pushes.size(), static_cast<size_t>(kJobs));
        for (const std::string& push : pushes) EXPECT_TRUE(push == signedAll || push == otherSelected) << push;
    }
    // Every job opened on the first token: the one certificate checked.
    std::vector<std::string> certificates;
    for (const auto& request : Requests()) {
        const rapidjson::Document body = Parsed(request.body);
        if (body.IsObject() && body.HasMember("base64CertData"))
            certificates.emplace_back(body["base64CertData"].GetString());
    }
    ASSERT_EQ(certificates.size(), static_cast<size_t>(kRounds * kJobs));
    EXPECT_EQ(std::count(certificates.begin(), certificates.end(), certificates.front()), kRounds * kJobs);
}

TEST_F(SigningJobsTest, JobOutlivesTheConnectionThatStartedIt) {
    CreateToken();
    Start(3);
    client->Send(Request("sign", JobParams()));
    client->Close();
    EXPECT_EQ(Messages(*observer, 1), std::vector<std::string>{Push("sign", 0, "")});
    EXPECT_EQ(Requests().size(), 4u);
}

TEST_F(SigningJobsTest, TwoJobsAtOnceEndWithOnePushEach) {
    CreateToken();
    Start(2);
    e2e::WsClient second(service->port());
    client->Send(Request("sign", JobParams()));
    second.Send(Request("sign", JobParams()));
    const std::string push = Push("sign", 0, "");
    EXPECT_EQ(Messages(*client, 3), Sorted({Started("sign"), push, push}));
    EXPECT_EQ(Messages(second, 3), Sorted({Started("sign"), push, push}));
    EXPECT_EQ(Messages(*observer, 2), (std::vector<std::string>{push, push}));
    ExpectNoFurtherPush();
    EXPECT_EQ(Requests().size(), 6u);
}

// Holds the platform's answers to signatures until opened, so that a job
// stays running; opens in any case when it goes.
class SignatureHold {
public:
    explicit SignatureHold(fakes::FakePlatform& platform) {
        platform.onSignature([this](int) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        });
    }
    ~SignatureHold() { Open(); }

    bool WaitHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_held; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_open = false;
};

// Beyond the cap a job is refused at once, before the platform is asked; the
// running job finishes and pushes, the refused one pushes nothing.
TEST_F(SigningJobsTest, JobsBeyondTheCapAreRefusedWhileTheRunningOneFinishes) {
    CreateToken();
    Start(1, R"("maxRunningJobs":1)");
    SignatureHold hold(*platform);
    client->Send(Request("sign", JobParams()));
    EXPECT_EQ(Messages(*client, 1), std::vector<std::string>{Started("sign")});
    ASSERT_TRUE(hold.WaitHeld());
    EXPECT_EQ(Call(*client, Request("signOFD", JobParams())), Reply(e2e::Answer("signOFD", 0x0A000020, "缓冲区不足")));
    hold.Open();
    const std::string push = Push("sign", 0, "");
    EXPECT_EQ(Messages(*client, 1), std::vector<std::string>{push});
    EXPECT_EQ(Messages(*observer, 1), std::vector<std::string>{push});
    ExpectNoFurtherPush();
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(SigningJobsTest, OpeningFailuresAnswerAtOnce) {
    Start(1);
    const std::string noBean = NamedParams({{"service", "http://127.0.0.1:1"}});
    EXPECT_EQ(Call(*client, Request("sign", noBean)), Reply(e2e::Answer("sign", 1, "设备没有连接")));
    EXPECT_EQ(Call(*client, Request("signToIdentification", noBean)), e2e::FaultReply(-32602, "Invalid parameters"));
    EXPECT_EQ(Call(*client, Request("signOFD", JobParams())), Reply(e2e::Answer("signOFD", 1, "设备没有连接")));

    CreateToken();
    EXPECT_EQ(Call(*client, Request("sign", noBean)), e2e::FaultReply(-32602, "Invalid parameters"));
    platform->failWith(7, "签署方不存在");
    EXPECT_EQ(Call(*client, Request("sign", JobParams())), Reply(e2e::Answer("sign", 999, "签署方不存在")));
    EXPECT_EQ(Call(*client, Request("signToIdentification", JobParams())),
              Reply(e2e::Answer("signToIdentification", 999, "签署方不存在")));
    const std::string closed = NamedParams({{"signBean", kSignBean}, {"service", "http://127.0.0.1:1"}});
    EXPECT_EQ(Call(*client, Request("signPDFAndOFD", closed)), Reply(e2e::Answer("signPDFAndOFD", 43, "摘要请求失败")));
}

TEST_F(SigningJobsTest, Sm2TokenStartsOnTheSm3Path) {
    CreateToken("sm2");
    Start(2);
    RunJob("signOFD", Push("signOFD", 0, ""));
    RunJob("sign", Push("sign", 0, ""));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].target, "/contract/ukeysign/sm3/start");
    EXPECT_EQ(requests[3].target, "/contract/ukeysign/sm3/start");
}

// What a page or a platform sends cannot make the service read local files,
// hold replies of any size, lose an answer or post a body other than meant.
class UntrustedInputTest : public SigningJobsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UntrustedInputTest, FileServiceIsNeitherReadNorLogged) {
    CreateToken();
    Start(1);
    const std::string secret = bed.root() + "/secret.json";
    std::ofstream(secret) << R"({"code":7,"message":"LOCAL-SECRET-3141"})";
    // The fragment mark hides the path the exchange appends.
    const std::string params = NamedParams({{"signBean", kSignBean}, {"service", "file://" + secret + "#"}});
    EXPECT_EQ(Call(*client, Request(GetParam(), params)), Reply(e2e::Answer(GetParam(), 43, "摘要请求失败")));
    service->Stop();
    EXPECT_EQ(e2e::FilesContaining(service->appDir(), {"LOCAL-SECRET-3141"}), std::vector<std::string>{});
}

TEST_P(UntrustedInputTest, NulInSignBeanIsRefusedAsInvalid) {
    CreateToken();
    Start(1);
    const std::string params = R"([{"signBean":"{\"a\":1}\u0000{\"b\":2}","service":")" + PlatformUrl() + R"("}])";
    EXPECT_EQ(Call(*client, Request(GetParam(), params)), e2e::FaultReply(-32602, "Invalid parameters"));
    EXPECT_TRUE(Requests().empty());
    RunJob(GetParam(), Push(GetParam() == "signPDFAndOFD" ? "sign" : GetParam(), 0, ""));
}

INSTANTIATE_TEST_SUITE_P(Methods, UntrustedInputTest,
                         ::testing::Values("sign", "signOFD", "signPDFAndOFD", "signToIdentification"),
                         [](const auto& info) { return info.param; });

// "错误" in a legacy Chinese encoding: four ill-formed UTF-8 subparts.
const std::string kGbkText = "\xB4\xED\xCE\xF3";
const std::string kGbkRepaired = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";

TEST_F(SigningJobsTest, PlatformMessageInAnotherEncodingIsAnsweredAndPushedAsUtf8) {
    CreateToken();
    Start(3);
    platform->refuseSignature(2, 7, "job " + kGbkText);
    RunJob("sign", Push("sign", 999, "job " + kGbkRepaired));
    platform->failWith(7, "start " + kGbkText);
    EXPECT_EQ(Call(*client, Request("sign", JobParams())), Reply(e2e::Answer("sign", 999, "start " + kGbkRepaired)));
}

TEST_F(SigningJobsTest, EndlessReplyFailsWithoutTheServiceHoldingIt) {
    CreateToken();
    Start(1);
    const long before = service->PeakMemoryKib();
    // Far beyond the default bound of 1 MiB, with no length announced.
    const std::size_t streamed = 256u << 20;
    platform->replyWith({200, R"({"code":0,"digest":")", "application/json", streamed});
    EXPECT_EQ(Call(*client, Request("sign", JobParams())), Reply(e2e::Answer("sign", 43, "摘要请求失败")));
    ASSERT_GT(before, 0);
    EXPECT_LT(service->PeakMemoryKib() - before, static_cast<long>(streamed >> 10) / 8);
}

TEST_F(SigningJobsTest, ReplyBoundComesFromTheSettingsAndLogsKeepAnExcerpt) {
    CreateToken();
    Start(1, R"("maxReplyBytes":4096)");
    const std::string padding(3000, 'p');
    platform->replyWith({200, R"({"code":7,"message":"refused","padding":")" + padding + R"("})"});
    EXPECT_EQ(Call(*client, Request("sign", JobParams())), Reply(e2e::Answer("sign", 999, "refused")));
    platform->replyWith({200, R"({"code":7,"message":"refused","padding":")" + padding + padding + R"("})"});
    EXPECT_EQ(Call(*client, Request("sign", JobParams())), Reply(e2e::Answer("sign", 43, "摘要请求失败")));
    service->Stop();
    EXPECT_EQ(e2e::FilesContaining(service->appDir() + "/Logs", {padding.substr(0, 500)}), std::vector<std::string>{});
    EXPECT_NE(e2e::FilesContaining(service->appDir() + "/Logs", {R"(RequestDigest Response:{"code":7)"}),
              std::vector<std::string>{});
}

struct SealCase {
    std::string name;
    bool image;
    std::string info;  // seal structure bytes; empty: none
    std::string method;
    bool carriesSealInfo;
};

void PrintTo(const SealCase& c, std::ostream* os) { *os << c.name; }

class OfdStartTest : public SigningJobsTest, public ::testing::WithParamInterface<SealCase> {};

TEST_P(OfdStartTest, StartCarriesSealInformationOnlyForAStructuredSeal) {
    CreateToken();
    const SealCase& c = GetParam();
    if (c.image) {
        const std::string image = bed.root() + "/seal.png";
        std::ofstream(image, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "image-bytes";
        std::vector<std::string> args{"seal", kToken, "--name", "公章", "--image", image};
        if (!c.info.empty()) {
            const std::string info = bed.root() + "/seal.info";
            std::ofstream(info, std::ios::binary) << c.info;
            args.insert(args.end(), {"--info", info});
        }
        bed.tokens().Run(args);
    }
    Start(1);
    RunJob(c.method, Push(c.method == "signOFD" ? "signOFD" : "sign", 0, ""));
    const auto requests = Requests();
    ASSERT_FALSE(requests.empty());
    std::vector<std::string> members{"signBean", "doriNo", "base64CertData"};
    if (c.carriesSealInfo) members.emplace_back("base64SealInfo");
    EXPECT_EQ(MemberNames(requests[0].body), members);
    const rapidjson::Document body = Parsed(requests[0].body);
    EXPECT_EQ(std::string(body["doriNo"].GetString()), kToken);
    EXPECT_TRUE(body["signBean"].IsObject());
    if (c.carriesSealInfo) {
        EXPECT_EQ(std::string(body["base64SealInfo"].GetString()), "c2VhbC1zdHJ1Y3R1cmU=");
    }
}

INSTANTIATE_TEST_SUITE_P(Seals, OfdStartTest,
                         ::testing::Values(SealCase{"OfdNoSeal", false, "", "signOFD", false},
                                           SealCase{"OfdImageSeal", true, "", "signOFD", false},
                                           SealCase{"OfdStructuredSeal", true, "seal-structure", "signOFD", true},
                                           SealCase{"PdfAndOfdStructuredSeal", true, "seal-structure", "signPDFAndOFD",
                                                    true},
                                           SealCase{"PdfStructuredSeal", true, "seal-structure", "sign", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
