/*
 * Runs the TLS certificate refresh and the download helpers under it against a fake HTTPS site,
 * with a temporary directory as the application directory. The fixture serves one certificate at
 * kCertPath; the tests put an older one on disk, change how the site behaves, and then compare the
 * stored bytes, the folder content and the requests the site saw. The rule behind most of them is
 * that a refresh either replaces the file completely or leaves the old one untouched, with nothing
 * else in the folder.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CloudTestEnv.h"
#include "FakeDownloadSite.h"
#include "FileDownload.h"
#include "HttpClient.h"
#include "ScriptedHttpServer.h"
#include "support/TempDir.h"
#include "utils.h"

namespace fs = std::filesystem;

namespace {

using Delivery = fakes::FakeDownloadSite::Delivery;

const std::string kCertPath = std::string("/Dori/") + cloudtest::kTlsDomain + ".crt";
// Only has to differ from the served text, since the tests compare bytes and never parse it.
const std::string kOldCert = "-----BEGIN CERTIFICATE-----\nOLD\n-----END CERTIFICATE-----\n";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A certificate the endpoint can serve: for the TLS domain, valid, of its key.
const std::string& newCert() {
    static const std::string pem = slurp(cloudtest::certs().tlsEndpoint.certFile);
    return pem;
}

class CertDownload : public cloudtest::CloudTest {
protected:
    void SetUp() override {
        // Must come first, because it resets `settings` and would wipe out values set before it.
        CloudTest::SetUp();
        g_strAppDirectory = appDir.path();
        settings.tlsKeyPem = slurp(cloudtest::certs().tlsEndpoint.keyFile);
        install();
        server = std::make_unique<fakes::FakeDownloadSite>(cloudtest::certs().download,
                                                           std::map<std::string, std::string>{{kCertPath, newCert()}});
        route(cloudtest::kDownloadHost, 443, server->port());
    }
    void TearDown() override {
        // The directory is deleted with the fixture, so the global must not go on naming it.
        g_strAppDirectory.clear();
        CloudTest::TearDown();
    }

    fs::path folder() const { return fs::path(appDir.path()) / "TLSCertificates"; }
    fs::path certFile() const { return folder() / (std::string(cloudtest::kTlsDomain) + ".crt"); }
    void storeOld() const {
        fs::create_directories(folder());
        std::ofstream(certFile(), std::ios::binary) << kOldCert;
    }
    // Lists every entry, so a partial or temporary file left behind by a refresh shows up in the
    // count. The folder must exist, or the iterator throws.
    std::vector<std::string> folderContent() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename());
        return names;
    }
    // Keeps what the refresh writes to stdout in `printed`. The capture has to be ended before
    // another one starts, so each call closes its own.
    CResult refresh() {
        ::testing::internal::CaptureStdout();
        const CResult r = CHttpClient::GetTLSCert();
        printed = ::testing::internal::GetCapturedStdout();
        return r;
    }

    pellix::test::TempDir appDir;
    std::unique_ptr<fakes::FakeDownloadSite> server;
    std::string printed;
};

// The folder does not exist beforehand. Two requests are expected: a HEAD that learns the length,
// then the GET for the body.
TEST_F(CertDownload, FirstRefreshMakesTheFolderAndTheFile) {
    EXPECT_EQ(refresh().ErrorCode(), 0);
    EXPECT_EQ(slurp(certFile()), newCert());
    EXPECT_EQ(folderContent(), std::vector<std::string>{std::string(cloudtest::kTlsDomain) + ".crt"});
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, kCertPath);
    EXPECT_EQ(requests[1].header("Host"), cloudtest::kDownloadHost);
}

TEST_F(CertDownload, CompleteDownloadReplacesTheStoredCertificate) {
    storeOld();
    EXPECT_EQ(refresh().ErrorCode(), 0);
    EXPECT_EQ(slurp(certFile()), newCert());
    EXPECT_EQ(folderContent().size(), 1u);
}

struct FailedCase {
    const char* name;
    Delivery delivery;
    // True when the failure comes only during the GET, so that the site sees two requests; false
    // when the HEAD already ends the refresh.
    bool bodyFetched;
};

class FailedDownload : public CertDownload, public ::testing::WithParamInterface<FailedCase> {};

// A reply without a length is refused after the HEAD, giving one request; a body cut short is
// noticed only after the GET, giving two. Both must end in the same error and keep the old file.
TEST_P(FailedDownload, LeavesTheStoredCertificateInPlace) {
    storeOld();
    server->setFile(kCertPath, newCert(), GetParam().delivery);
    const CResult r = refresh();
    EXPECT_EQ(r.ErrorCode(), 36);
    EXPECT_EQ(r.GetErrorMsg(), "发送请求失败");
    EXPECT_NE(printed.find("download TLS cert Failed"), std::string::npos);
    EXPECT_EQ(slurp(certFile()), kOldCert);
    EXPECT_EQ(folderContent().size(), 1u);
    EXPECT_EQ(server->requests().size(), GetParam().bodyFetched ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, FailedDownload,
                         ::testing::Values(FailedCase{"NoContentLength", Delivery::NoLength, false},
                                           FailedCase{"CutShort", Delivery::CutShort, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CertDownload, ErrorPageIsNeverStored) {
    storeOld();
    settings.tlsDomain = "absent.corvane.example";
    install();
    // The stored file moves to the name the refresh now uses. Otherwise the test would watch a
    // file that the refresh has no reason to touch.
    fs::rename(certFile(), folder() / "absent.corvane.example.crt");
    EXPECT_EQ(refresh().ErrorCode(), 36);
    EXPECT_EQ(slurp(folder() / "absent.corvane.example.crt"), kOldCert);
    EXPECT_EQ(folderContent().size(), 1u);
}

TEST_F(CertDownload, SilentServerDoesNotHoldTheRefresh) {
    storeOld();
    fakes::ScriptedHttpServer silent([](const fakes::RecordedRequest&) { return fakes::ScriptedReply{}; });
    silent.setSilent(true);
    // Lowered before route(), which installs the settings and so puts the new cap into force.
    settings.transferTimeoutCap = 1;
    route(cloudtest::kDownloadHost, 443, silent.port());
    EXPECT_EQ(refresh().ErrorCode(), 36);
    EXPECT_EQ(slurp(certFile()), kOldCert);
}

// The TLS handshake fails before any HTTP is sent, which is why the site must have recorded no
// request at all, not even the HEAD.
TEST_F(CertDownload, UnverifiedServerIsNoSource) {
    storeOld();
    fakes::FakeDownloadSite stranger(cloudtest::certs().untrusted, {{kCertPath, newCert()}});
    route(cloudtest::kDownloadHost, 443, stranger.port());
    EXPECT_EQ(refresh().ErrorCode(), 36);
    EXPECT_EQ(slurp(certFile()), kOldCert);
    EXPECT_TRUE(stranger.requests().empty());
}

TEST_F(CertDownload, FolderThatCannotBeMadeFailsTheRefresh) {
    // A regular file at the folder's path makes creating the directory fail. The empty request
    // list below shows that the folder is prepared before the network is used.
    std::ofstream(folder()) << "a file where the folder belongs";
    const CResult r = CHttpClient::GetTLSCert();
    EXPECT_EQ(r.ErrorCode(), 36);
    EXPECT_NE(r.GetErrorLocation().find("GetTLSCert"), std::string::npos);
    EXPECT_TRUE(server->requests().empty());
}

// Built at start-up from kCertPath, which is ready by then because it is defined earlier in the
// same file.
const std::string kDownloadUrl = std::string("https://") + cloudtest::kDownloadHost + kCertPath;

// An unknown length is reported as -1, which keeps it apart from a real length of 0.
TEST_F(CertDownload, LengthProbeReadsTheAnnouncedLength) {
    EXPECT_EQ(FileDownload::getDownloadFileLength(kDownloadUrl), static_cast<double>(newCert().size()));
    server->setFile(kCertPath, newCert(), Delivery::NoLength);
    EXPECT_EQ(FileDownload::getDownloadFileLength(kDownloadUrl), -1.0);
}

// The callback receives only the value and no context, so the values gather in a global that the
// test clears first.
std::vector<double> g_progress;
void noteProgress(double value) { g_progress.push_back(value); }

TEST_F(CertDownload, DownloadReportsProgressAndFillsTheFile) {
    const fs::path target = fs::path(appDir.path()) / "file.crt";
    g_progress.clear();
    FilePtr file(std::fopen(target.c_str(), "wb"));
    ASSERT_TRUE(file);
    // The bound equals the exact size, so a file that just reaches its limit must still pass. The
    // handle is given away here, and the target is read back by path afterwards.
    EXPECT_EQ(FileDownload::GetsDownloadFile(kDownloadUrl, std::move(file), noteProgress, newCert().size()), 0);
    EXPECT_EQ(FileDownload::downloadFileLength, static_cast<double>(newCert().size()));
    EXPECT_EQ(slurp(target), newCert());
    ASSERT_FALSE(g_progress.empty());
    for (double p : g_progress) {
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 1.0);
    }
}

// The bound is one byte below the announced size, the smallest excess there can be. The target
// exists but is empty, because fopen created it before the length was checked.
TEST_F(CertDownload, DownloadAnnouncedBeyondItsBoundIsNotFetched) {
    const fs::path target = fs::path(appDir.path()) / "file.crt";
    FilePtr file(std::fopen(target.c_str(), "wb"));
    ASSERT_TRUE(file);
    EXPECT_EQ(FileDownload::GetsDownloadFile(kDownloadUrl, std::move(file), nullptr, newCert().size() - 1),
              CURLE_FILESIZE_EXCEEDED);
    EXPECT_EQ(slurp(target), "");
    EXPECT_EQ(server->requests().size(), 1u) << "the length probe only";
}

}  // namespace
