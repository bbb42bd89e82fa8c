/*
 * Checks how the certificate and stamp in a software token's store shape the start request that
 * RequestDigest sends. SetUp points PELLIX_STORE at a temporary store, initialises it with the
 * token tool and routes the platform host to the fake. A test then creates TOKEN-1, adds a stamp
 * if it needs one, and calls start() to get the request as it arrived. The certificate's algorithm
 * decides the path; the document type decides whether a structured seal is added to the body.
 */
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include "CloudTestEnv.h"
#include "FakePlatform.h"
#include "HttpClient.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

const std::string kService = std::string("http://") + cloudtest::kPlatformHost;

// Runs the software token's tool on the test's own store; true on exit 0.
bool runTool(const std::string& store, std::vector<std::string> args) {
    // The tool's path goes first because it becomes argv[0]; the store option stands before the
    // subcommand given by the caller.
    args.insert(args.begin(), {PELLIX_TOKEN_TOOL, "--store", store});
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must not be changed between here and
    // the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number, not -1, so anything but 0 means that no child was
    // started.
    if (::posix_spawn(&pid, PELLIX_TOKEN_TOOL, nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // WIFEXITED comes first because the exit status has meaning only for a normal exit; a tool
    // ended by a signal counts as failed.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The start request as the token in the store makes it.
class StartWithToken : public cloudtest::CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        const char* previous = std::getenv("PELLIX_STORE");
        // Copied into a string, since the pointer from getenv may no longer hold once the variable
        // is set anew.
        savedStore = previous ? previous : "";
        ::setenv("PELLIX_STORE", store.path().c_str(), 1);
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on an
        // uninitialised store.
        ASSERT_TRUE(runTool(store.path(), {"init"}));
        route(cloudtest::kPlatformHost, 80, platform.port());
    }
    void TearDown() override {
        ::setenv("PELLIX_STORE", savedStore.c_str(), 1);
        CloudTest::TearDown();
    }
    void makeToken(const std::string& alg) {
        ASSERT_TRUE(runTool(store.path(), {"create", "--id", "TOKEN-1", "--alg", alg, "--cert", "--insert"}));
    }
    fakes::RecordedRequest start(DocumentType type) {
        std::string digest, key, keys;
        int index = 0;
        EXPECT_EQ(CHttpClient::RequestDigest("{}", "TOKEN-1", "Q0VSVA==", kService, digest, key, keys, index, type)
                      .ErrorCode(),
                  0);
        const auto requests = platform.requests();
        // If nothing arrived, an empty record is returned, so the caller's comparisons fail
        // cleanly and back() is not called on an empty list.
        return requests.empty() ? fakes::RecordedRequest{} : requests.back();
    }

    // Members are constructed before SetUp runs, so the store's path and the platform's port are
    // ready there.
    pellix::test::TempDir store;
    std::string savedStore;
    fakes::FakePlatform platform;
};

const char kThreeMembers[] = R"({"signBean":{},"doriNo":"TOKEN-1","base64CertData":"Q0VSVA=="})";

TEST_F(StartWithToken, Sm2CertificateTakesTheSm3PathForEveryDocument) {
    makeToken("sm2");
    // The type runs through all three values to show that it has no say in the path when the
    // certificate is SM2.
    for (DocumentType type : {DOCUMENT_PDF, DOCUMENT_OFD, DOCUMENT_PDF_AND_OFD}) {
        const auto req = start(type);
        EXPECT_EQ(req.target, "/contract/ukeysign/sm3/start") << type;
        EXPECT_EQ(req.body, kThreeMembers) << type;
    }
}

TEST_F(StartWithToken, RsaCertificateTakesThePlainPath) {
    makeToken("rsa");
    const auto req = start(DOCUMENT_OFD);
    EXPECT_EQ(req.target, "/contract/ukeysign/start");
    EXPECT_EQ(req.body, kThreeMembers);
}

struct StampCase {
    const char* name;
    // Tells whether the stamp is stored with a structure file besides its image.
    bool structured;
    DocumentType type;
    std::string body;
};

const std::string kWithSeal =
    R"({"signBean":{},"doriNo":"TOKEN-1","base64CertData":"Q0VSVA==","base64SealInfo":"U0VBTA=="})";

class StartWithStamp : public StartWithToken, public ::testing::WithParamInterface<StampCase> {};

// The seal information is the Base64 of the structure file: "SEAL".
TEST_P(StartWithStamp, OnlyOfdStartsCarryAStructuredSeal) {
    makeToken("rsa");
    const std::string image = store.path() + "/stamp.png";
    const std::string info = store.path() + "/stamp.seal";
    // The eight bytes are the PNG signature; no real picture follows it. Both files are closed at
    // the end of their statements, before the tool reads them.
    std::ofstream(image, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "not really an image";
    std::ofstream(info, std::ios::binary) << "SEAL";
    std::vector<std::string> args{"seal", "TOKEN-1", "--name", "stamp", "--image", image};
    if (GetParam().structured) args.insert(args.end(), {"--info", info});
    ASSERT_TRUE(runTool(store.path(), args));
    // Used as the starting offset of the search below, so a log line left by an earlier case
    // cannot count for this one.
    const size_t logSize = cloudtest::logText("Corvane.log").size();
    EXPECT_EQ(start(GetParam().type).body, GetParam().body);
    const bool logged =
        cloudtest::logText("Corvane.log").find("获取base64SealInfo成功，开始拼接", logSize) != std::string::npos;
    // The log line must appear exactly when the seal goes into the body, and be absent in the
    // other cases.
    EXPECT_EQ(logged, GetParam().body == kWithSeal);
}

// Only an OFD start with a structured stamp carries the seal. The combined PDF and OFD type does
// not count as OFD here, and an image alone adds nothing.
INSTANTIATE_TEST_SUITE_P(Stamps, StartWithStamp,
                         ::testing::Values(StampCase{"StructuredOfd", true, DOCUMENT_OFD, kWithSeal},
                                           StampCase{"StructuredPdf", true, DOCUMENT_PDF, kThreeMembers},
                                           StampCase{"StructuredPdfAndOfd", true, DOCUMENT_PDF_AND_OFD, kThreeMembers},
                                           StampCase{"ImageOnlyOfd", false, DOCUMENT_OFD, kThreeMembers}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
