// An import by reference killed part way through the service: strace joins
// the running service and kills it at one disk sync of the import after
// another; the next service on the same store finds the order either taken
// (the certificate on the token) or still pending, never both, never neither.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "LogScan.h"
#include "MethodFixture.h"
#include "Rpc.h"
#include "Strace.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const std::string kToken = "TOKENK";
const std::string kPin = "PinKilled7305";

class InterruptedImportTest : public MethodFixture {
protected:
    InterruptedImportTest() : MethodFixture(WithPinKey::No, kKeyGenerationTimeout) {}

    void SetUp() override {
        bed.tokens().Run({"create", "--id", kToken, "--pin", kPin, "--alg", "rsa", "--cert", "--insert"});
    }

    std::string Certificate() { return ResultOf(Call("getCertData"))["Base64CertData"]; }

    // strace on the running service, killing it at its `sync`-th disk sync
    // from now on; null when it cannot join the service.
    std::unique_ptr<ChildProcess> KillAtSync(int sync) {
        return TraceWith(service->pid(),
                         {"-e", "trace=fsync", "-e", "inject=fsync:signal=KILL:when=" + std::to_string(sync)},
                         bed.root() + "/strace");
    }

    // The import's reply ("" when none comes in time), or none when the
    // service died before it.
    std::optional<std::string> ImportReplyUnlessKilled(const std::string& orderId) {
        client->Send(Request("importCertWithArg", NamedParams({{"orderId", orderId}, {"sealId", ""}})));
        const auto deadline = std::chrono::steady_clock::now() + 2min;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto reply = client->Receive(100ms)) return reply->payload;
            if (service->WaitExit(0ms)) return std::nullopt;
        }
        return "";
    }
};

TEST_F(InterruptedImportTest, AnImportKilledAtAnySyncLeavesItsOrderTakenOrPending) {
    if (std::string(CORVANE_E2E_STRACE_BIN).empty())
        GTEST_SKIP() << "strace is not installed: nothing can stop the import";
    Start();
    VerifyPin(kToken, kPin);
    for (int sync = 1;; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_LT(sync, 40);
        const std::string orderId = "K" + std::to_string(sync);
        ASSERT_EQ(Call("requestCert", NamedParams({{"name", "Li"},
                                                   {"docId", "1"},
                                                   {"telephone", ""},
                                                   {"e_mail", ""},
                                                   {"validity", "1"},
                                                   {"orderId", orderId}})),
                  Reply(Success("requestCert")));
        const std::string before = Certificate();
        auto tracer = KillAtSync(sync);
        if (!tracer) GTEST_SKIP() << "strace cannot join the service: " << FileText(bed.root() + "/strace-err.txt");
        const auto reply = ImportReplyUnlessKilled(orderId);
        if (reply) {
            EXPECT_EQ(*reply, Reply(Success("importCertWithArg")));
            tracer->Stop();
            EXPECT_NE(Certificate(), before);
            break;
        }
        tracer->WaitExit(30s);
        Start();
        VerifyPin(kToken, kPin);
        const bool taken = Certificate() != before;
        const std::string again = Call("importCertWithArg", NamedParams({{"orderId", orderId}, {"sealId", ""}}));
        if (taken) {
            EXPECT_EQ(again, Reply(Answer("importCertWithArg", 1, "文件不存在")));
        } else {
            EXPECT_EQ(again, Reply(Success("importCertWithArg")));
            EXPECT_NE(Certificate(), before);
        }
    }
}

}  // namespace
