// The TLS endpoint: its certificate file, the per-connection context, the
// background refresh from the download server, and the same service as the
// plain endpoint.
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "FakeDownloadSite.h"
#include "FakePlatform.h"
#include "LogScan.h"
#include "Rpc.h"
#include "TestBed.h"
#include "TestCa.h"
#include "TestKeys.h"
#include "WsClient.h"
#include "support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kDomain[] = "local.corvane.example";
constexpr char kDownloadHost[] = "download.corvane.example";
const std::string kReadFailed = "========== 读取本地TLS证书失败 ==========";
const std::string kDownloadFailed = "========== 更新TLS证书失败 ==========";
const std::string kRefreshStarted = "refresh started";

class TlsEndpointTest : public ::testing::Test {
protected:
    // Nothing may leave through a proxy from the environment.
    void SetUp() override { ::setenv("no_proxy", "*", 1); }

    std::string AppDir() const { return bed.root() + "/app"; }
    std::string CertificateFile() const { return AppDir() + "/TLSCertificates/" + kDomain + ".crt"; }
    std::string Log(const std::string& name) const { return e2e::FileText(AppDir() + "/Logs/" + name); }

    void StoreCertificate(const std::string& pem) const {
        fs::create_directories(AppDir() + "/TLSCertificates");
        std::ofstream(CertificateFile(), std::ios::binary) << pem;
    }

    // Starts the service with `endpointKey` (default: the key the
    // certificates are issued for) and `extraSettings`, and waits for both
    // endpoints.
    void Start(EVP_PKEY* endpointKey = nullptr, const std::string& extraSettings = "") {
        const std::string keyFile = bed.root() + "/tls-key.pem";
        std::ofstream(keyFile) << fakes::privateKeyPem(endpointKey ? endpointKey : key.get());
        std::string reached;
        for (const std::string& peer : alsoReached) reached += "\"" + peer + ":" + peer + "\",";
        const std::string settings = std::string("\"tlsDomain\":\"") + kDomain + "\",\"tlsKeyFile\":\"" + keyFile +
                                     "\",\"downloadServer\":\"" + kDownloadHost + "\",\"caBundle\":\"" + ca.caFile() +
                                     "\",\"connectTo\":[" + reached + "\"" + kDownloadHost +
                                     ":443:127.0.0.1:" + std::to_string(download.port()) + "\",\"::127.0.0.1:1\"]";
        e2e::ServiceConfig config{{}, extraSettings.empty() ? settings : settings + "," + extraSettings};
        config.withFaultSeam = withFaultSeam;
        service = bed.Start(config);
        ASSERT_TRUE(service->WaitListening(service->tlsPort())) << service->Output();
    }

    // A TLS connection, or null when its handshake fails.
    std::unique_ptr<e2e::WssClient> TryConnect() const {
        try {
            return std::make_unique<e2e::WssClient>(service->tlsPort(), 5s);
        } catch (const std::runtime_error&) {
            return nullptr;
        }
    }

    // Connects until a connection presents `pem`; null when none does in time.
    std::unique_ptr<e2e::WssClient> ConnectWhenServing(const std::string& pem) const {
        for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
            auto client = TryConnect();
            if (client && client->PeerCertificates().front() == pem) return client;
            std::this_thread::sleep_for(100ms);
        }
        return nullptr;
    }

    // Waits until the service has printed `text` `times` times.
    bool WaitPrinted(const std::string& text, size_t times = 1) const {
        for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
            if (e2e::Occurrences(service->Output(), text) >= times) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Connects until the error log holds `text` more than `before` times;
    // false when it does not in time.
    bool ConnectUntilErrorLogged(const std::string& text, size_t before) const {
        for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
            if (e2e::Occurrences(Log("Corvane_error.log"), text) > before) return true;
            TryConnect();
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Waits until every refresh started, running or waiting, has ended in a
    // failed download, as each does while the downloads are unfit; its
    // temporary file is gone by then.
    bool WaitFailedRefreshesEnded() const {
        return pellix::test::WaitUntil([this] {
            const std::string log = Log("Corvane.log");
            return e2e::Occurrences(log, kRefreshStarted) == e2e::Occurrences(log, kDownloadFailed);
        });
    }

    size_t FilesInCertificateFolder() const {
        const fs::directory_iterator folder(AppDir() + "/TLSCertificates");
        return static_cast<size_t>(std::distance(fs::begin(folder), fs::end(folder)));
    }

    void ExpectPlainServes() const {
        e2e::WsClient plain(service->port());
        EXPECT_EQ(plain.Call(e2e::Request("resetPinStatus")), e2e::Reply(e2e::Success("resetPinStatus")));
    }

    // Peers the service reaches besides the download server ("host:port"),
    // and whether the tests' copy of the service, with its fault seam, runs.
    std::vector<std::string> alsoReached;
    bool withFaultSeam = false;
    e2e::TestBed bed;
    fakes::TestCa ca{bed.root(), "tls-test"};
    EvpPkeyPtr key = fakes::generateRsaKey(2048);
    const std::string fresh = ca.certify(key.get(), {kDomain});
    const std::string expired = ca.certify(key.get(), {kDomain}, {-30L * 24 * 3600, -24L * 3600});
    fakes::ServerCert downloadCert = ca.issue("download", {kDownloadHost});
    const std::string certPath = std::string("/Dori/") + kDomain + ".crt";
    fakes::FakeDownloadSite download{downloadCert, {{certPath, fresh}}};
    std::unique_ptr<e2e::Service> service;  // after the fake: stopped before it
};

TEST_F(TlsEndpointTest, ServesWhatThePlainEndpointServes) {
    bed.tokens().Run({"create", "--id", "TOKENA", "--alg", "rsa", "--cert"});
    StoreCertificate(fresh);
    Start();

    e2e::WssClient tls(service->tlsPort());
    e2e::WsClient plain(service->port());
    EXPECT_EQ(tls.PeerCertificates(), std::vector<std::string>{fresh});

    const std::vector<std::pair<std::string, websocketpp::frame::opcode::value>> requests{
        {e2e::Request("getDeviceId"), websocketpp::frame::opcode::text},
        {e2e::Request("getDoriServerVersion"), websocketpp::frame::opcode::binary},
        {e2e::Request("noSuchMethod"), websocketpp::frame::opcode::text},
        {"{", websocketpp::frame::opcode::text},
    };
    for (const auto& [request, opcode] : requests) {
        SCOPED_TRACE(request);
        tls.Send(request, opcode);
        plain.Send(request, opcode);
        const auto overTls = tls.Receive();
        const auto overPlain = plain.Receive();
        ASSERT_TRUE(overTls && overPlain);
        EXPECT_EQ(overTls->payload, overPlain->payload);
        EXPECT_EQ(overTls->opcode, opcode);
    }
    // A notification gets no frame on either: the next is the next reply.
    const auto replyAfterNotification = [](auto& client) {
        client.Send(R"({"jsonrpc":"2.0","method":"resetPinStatus"})");
        return client.Call(e2e::Request("resetPinStatus"));
    };
    EXPECT_EQ(replyAfterNotification(tls), e2e::Reply(e2e::Success("resetPinStatus")));
    EXPECT_EQ(replyAfterNotification(plain), e2e::Reply(e2e::Success("resetPinStatus")));

    bed.tokens().Insert("TOKENA");
    const std::string event =
        R"({"jsonrpc":"2.0","result":{"status":1,"method":"doriStatusChanged","deviceId":"TOKENA","code":0}})";
    const auto overPlain = plain.Receive(20s);
    const auto overTls = tls.Receive(20s);
    ASSERT_TRUE(overPlain && overTls);
    EXPECT_EQ(overPlain->payload, event);
    EXPECT_EQ(overTls->payload, event);

    // A valid certificate sends nobody to the download server.
    EXPECT_EQ(e2e::Occurrences(Log("Corvane.log"), kRefreshStarted), 0u);
    EXPECT_TRUE(download.requests().empty());
}

TEST_F(TlsEndpointTest, WebPagesOnlyFromListedOrigins) {
    StoreCertificate(fresh);
    Start(nullptr, R"("allowedOrigins":["https://sign.corvane.test"])");

    e2e::WssClient listed(service->tlsPort(), 10s, "https://sign.corvane.test");
    EXPECT_EQ(listed.Call(e2e::Request("resetPinStatus")), e2e::Reply(e2e::Success("resetPinStatus")));
    try {
        e2e::WssClient unlisted(service->tlsPort(), 10s, "https://elsewhere.corvane.test");
        ADD_FAILURE() << "served";
    } catch (const e2e::HandshakeRefused& refused) {
        EXPECT_EQ(refused.status, 403);
    }
}

TEST_F(TlsEndpointTest, PresentsOnlyTheFirstCertificateOfTheFile) {
    const fakes::TestCa intermediate = ca.subordinate("tls-intermediate");
    const std::string leaf = intermediate.certify(key.get(), {kDomain});
    StoreCertificate(leaf + intermediate.certPem());
    Start();

    e2e::WssClient tls(service->tlsPort());
    EXPECT_EQ(tls.PeerCertificates(), std::vector<std::string>{leaf});
}

// A service without a TLS key has no TLS endpoint, so a missing certificate
// is nothing to report at each start.
TEST_F(TlsEndpointTest, ServiceWithoutTlsKeyReportsNoMissingCertificate) {
    service = bed.Start();
    ExpectPlainServes();
    service->Stop();
    EXPECT_EQ(service->Output().find(kReadFailed), std::string::npos) << service->Output();
    EXPECT_EQ(Log("Corvane_error.log").find(kReadFailed), std::string::npos);
}

TEST_F(TlsEndpointTest, MissingCertificateIsDownloadedAndServedAfterTheReload) {
    download.hold();
    Start();
    EXPECT_NE(service->Output().find(kReadFailed), std::string::npos);
    EXPECT_NE(Log("Corvane_error.log").find(kReadFailed), std::string::npos);

    EXPECT_EQ(TryConnect(), nullptr) << "a handshake without a certificate";
    ExpectPlainServes();

    download.release();
    const auto client = ConnectWhenServing(fresh);
    ASSERT_NE(client, nullptr) << service->Output();
    EXPECT_EQ(e2e::FileText(CertificateFile()), fresh);
    EXPECT_EQ(client->Call(e2e::Request("resetPinStatus")), e2e::Reply(e2e::Success("resetPinStatus")));
    ExpectPlainServes();
}

TEST_F(TlsEndpointTest, ExpiredCertificateServedWhileOneRefreshRunsAndOneWaits) {
    StoreCertificate(expired);
    download.hold();
    Start();

    std::vector<std::future<std::unique_ptr<e2e::WssClient>>> connecting;
    for (int i = 0; i < 8; ++i) connecting.push_back(std::async(std::launch::async, [this] { return TryConnect(); }));
    std::vector<std::unique_ptr<e2e::WssClient>> clients;
    for (auto& c : connecting) clients.push_back(c.get());
    for (const auto& client : clients) {
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->PeerCertificates(), std::vector<std::string>{expired});
    }
    // The first download cannot end while held: every later connection found
    // one refresh running and, but for the first of them, one waiting.
    EXPECT_EQ(e2e::Occurrences(Log("Corvane.log"), kRefreshStarted), 2u);
    ExpectPlainServes();

    download.release();
    const auto renewed = ConnectWhenServing(fresh);
    ASSERT_NE(renewed, nullptr) << service->Output();
    EXPECT_EQ(e2e::FileText(CertificateFile()), fresh);
    // Connections made before the reload keep serving.
    EXPECT_EQ(clients.front()->Call(e2e::Request("resetPinStatus")), e2e::Reply(e2e::Success("resetPinStatus")));
}

TEST_F(TlsEndpointTest, FailedDownloadKeepsTheOldCertificate) {
    StoreCertificate(expired);
    download.setFile(certPath, fresh, fakes::FakeDownloadSite::Delivery::NoLength);
    Start();

    ASSERT_TRUE(WaitPrinted(kDownloadFailed)) << service->Output();
    EXPECT_EQ(e2e::FileText(CertificateFile()), expired);
    EXPECT_NE(Log("Corvane.log").find(kDownloadFailed), std::string::npos);
    EXPECT_EQ(Log("Corvane_error.log").find(kDownloadFailed), std::string::npos) << "logged at DEBUG only";

    const auto client = TryConnect();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->PeerCertificates(), std::vector<std::string>{expired});
    ExpectPlainServes();
}

// Every handshake presents the file, so only a certificate the endpoint can
// serve replaces it; the reason for keeping the old one is logged.
TEST_F(TlsEndpointTest, UnfitDownloadKeepsTheOldCertificate) {
    StoreCertificate(expired);
    const EvpPkeyPtr stranger = fakes::generateRsaKey(2048);
    const std::vector<std::pair<std::string, std::string>> downloads{
        {ca.certify(key.get(), {"elsewhere.corvane.example"}), std::string("not issued for ") + kDomain},
        {ca.certify(key.get(), {kDomain}, {-60L * 24 * 3600, -2L * 24 * 3600}), "not valid now"},
        {ca.certify(key.get(), {kDomain}, {3600, 30L * 24 * 3600}), "not valid now"},
        {ca.certify(stranger.get(), {kDomain}), "made for another key"},
        {"-----BEGIN CERTIFICATE-----\nNEW\n-----END CERTIFICATE-----\n", "not a PEM certificate"},
    };
    // Refreshes start as connections come, one of them as the endpoint gets
    // ready: every content served is unfit until the last step. Each step
    // begins with no refresh left from the one before, so each reason
    // logged once more is the step's own, a reason shared by two steps too.
    download.setFile(certPath, downloads.front().first);
    Start();
    for (const auto& [content, reason] : downloads) {
        SCOPED_TRACE(reason);
        ASSERT_TRUE(WaitFailedRefreshesEnded()) << service->Output();
        download.setFile(certPath, content);
        const std::string keptOut = "downloaded TLS certificate kept out: " + reason;
        const size_t before = e2e::Occurrences(Log("Corvane_error.log"), keptOut);
        EXPECT_TRUE(ConnectUntilErrorLogged(keptOut, before)) << service->Output();
        EXPECT_EQ(e2e::FileText(CertificateFile()), expired);
    }
    ASSERT_TRUE(WaitFailedRefreshesEnded()) << service->Output();
    EXPECT_EQ(FilesInCertificateFolder(), 1u) << "no download left beside the file";
    download.setFile(certPath, fresh);
    EXPECT_NE(ConnectWhenServing(fresh), nullptr) << service->Output();
}

// A download server that answers far more than a certificate: the service
// stops reading at its bound and keeps the file it had.
TEST_F(TlsEndpointTest, OversizedDownloadIsCutAtItsBound) {
    StoreCertificate(expired);
    download.setFile(certPath, fresh, fakes::FakeDownloadSite::Delivery::Oversized);
    Start();
    const long before = service->PeakMemoryKib();
    ASSERT_NE(TryConnect(), nullptr);
    ASSERT_TRUE(WaitPrinted(kDownloadFailed)) << service->Output();
    EXPECT_EQ(e2e::FileText(CertificateFile()), expired);
    const auto requests = download.requests();
    EXPECT_NE(std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "GET"; }),
              requests.end())
        << "the body was fetched";
    ASSERT_GT(before, 0);
    // Loading the transfer library and TLS costs some; the answer is 200 MiB.
    EXPECT_LT(service->PeakMemoryKib() - before, 200L * 1024 / 8);
}

struct CipherCase {
    const char* name;
    std::vector<std::string> offer;
    bool served;
};

void PrintTo(const CipherCase& c, std::ostream* os) { *os << c.name; }

class TlsOfferTest : public TlsEndpointTest, public ::testing::WithParamInterface<CipherCase> {};

// What a client may negotiate: TLS 1.2 only with ECDHE and AES-GCM or
// ChaCha20, and TLS 1.3.
TEST_P(TlsOfferTest, OnlyForwardSecretAeadSuitesAreNegotiated) {
    StoreCertificate(fresh);
    Start();
    std::vector<std::string> argv{CORVANE_E2E_OPENSSL_BIN, "s_client", "-connect",
                                  "127.0.0.1:" + std::to_string(service->tlsPort())};
    argv.insert(argv.end(), GetParam().offer.begin(), GetParam().offer.end());
    const e2e::RunResult result = e2e::Run(argv);
    EXPECT_EQ(result.status == 0 && result.output.find("Cipher is (NONE)") == std::string::npos, GetParam().served)
        << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Offers, TlsOfferTest,
    ::testing::Values(CipherCase{"EcdheRsaAes128Gcm", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, true},
                      CipherCase{"EcdheRsaAes256Gcm", {"-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"}, true},
                      CipherCase{"EcdheRsaChacha20", {"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}, true},
                      CipherCase{"Tls13", {"-tls1_3"}, true},
                      CipherCase{"EcdheRsaAes128Cbc", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"}, false},
                      CipherCase{"EcdheRsaAes256CbcSha384", {"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA384"}, false},
                      CipherCase{"DheRsaAes128Gcm", {"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256"}, false},
                      CipherCase{"RsaAes128Gcm", {"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, false},
                      CipherCase{"RsaAes128Cbc", {"-tls1_2", "-cipher", "AES128-SHA"}, false},
                      CipherCase{"Camellia", {"-tls1_2", "-cipher", "CAMELLIA"}, false},
                      CipherCase{"Tls11", {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsEndpointTest, KeyOfAnotherCertificateFailsTheHandshakeOnly) {
    StoreCertificate(fresh);
    const EvpPkeyPtr stranger = fakes::generateRsaKey(2048);
    Start(stranger.get());

    EXPECT_EQ(TryConnect(), nullptr);
    EXPECT_NE(service->Output().find("Exception: use_rsa_private_key: key values mismatch"), std::string::npos)
        << service->Output();
    EXPECT_EQ(TryConnect(), nullptr);
    ExpectPlainServes();
}

// The platform's answer to a returned signature, held from its arrival
// until released. The platform's hook shares the state, which may outlive
// this object while the hook wakes.
class HeldSignature {
public:
    explicit HeldSignature(fakes::FakePlatform& platform) {
        platform.onSignature([state = m_state](int) {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->arrived = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldSignature() { Release(); }
    bool WaitArrived() {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->changed.wait_for(lock, 30s, [this] { return m_state->arrived; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool arrived = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

struct EndCase {
    const char* name;
    bool refreshRuns;               // a download held by the download server
    bool platformAnswersMeanwhile;  // within the few seconds exit gives a job's step
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class FailureEndTest : public TlsEndpointTest, public ::testing::WithParamInterface<EndCase> {
protected:
    // Waits until `file` of the log folder holds `text`.
    bool WaitLogged(const std::string& file, const std::string& text) const {
        for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
            if (Log(file).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Waits until the download server holds a request of a refresh.
    bool WaitDownloading() const {
        for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
            if (!download.requests().empty()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

// The service ends on a failure while a signing job waits for the platform's
// answer, and a certificate refresh for the download server's or none. The
// job's step is given a few seconds, whether the platform answers in them or
// not; a download is not waited for; the status stays a failure; and nothing
// is used after exit has destroyed it (the address sanitizer, and its leak
// check on an exit that destroys, report nothing).
TEST_P(FailureEndTest, WhileAJobRunsEndsCleanWithAFailure) {
    bed.tokens().Run({"create", "--id", "TOKENJ", "--type", "3", "--alg", "rsa", "--cert", "--insert"});
    fakes::FakePlatform platform(2);
    platform.checkSignatures();
    HeldSignature held(platform);
    const std::string platformPeer = "127.0.0.1:" + std::to_string(platform.port());
    alsoReached = {platformPeer};
    withFaultSeam = true;
    StoreCertificate(GetParam().refreshRuns ? expired : fresh);
    download.hold();
    Start();

    if (GetParam().refreshRuns) {
        ASSERT_NE(TryConnect(), nullptr);
        ASSERT_TRUE(WaitDownloading());
    }
    e2e::WsClient client(service->port());
    const std::string params =
        e2e::NamedParams({{"signBean", R"({"contractId":"c-1"})"}, {"service", "http://" + platformPeer}});
    EXPECT_EQ(client.Call(e2e::Request("sign", params)), e2e::Reply(e2e::Answer("sign", 666, "成功")));
    ASSERT_TRUE(held.WaitArrived()) << "the job's first signature is with the platform";

    ASSERT_EQ(::kill(service->pid(), SIGUSR2), 0);
    if (GetParam().platformAnswersMeanwhile) {
        EXPECT_TRUE(WaitLogged("Corvane_error.log", "the service ends on a failure"));
        held.Release();
    }
    const auto status = service->WaitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1) << service->Output();
    EXPECT_EQ(service->Output().find("Sanitizer"), std::string::npos) << service->Output();
    EXPECT_EQ(download.requests().empty(), !GetParam().refreshRuns);
    download.release();
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureEndTest,
                         ::testing::Values(EndCase{"RefreshRunsPlatformSilent", true, false},
                                           EndCase{"RefreshRunsPlatformAnswers", true, true},
                                           EndCase{"PlatformAnswers", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
