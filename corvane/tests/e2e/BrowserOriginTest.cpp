// A real browser page reaches the service only from a listed origin: the
// browser, not the test, writes the Origin header. Pages are served on
// loopback and report what their WebSocket saw back to their own server.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "BrowserSite.h"
#include "LogScan.h"
#include "Ports.h"
#include "Rpc.h"
#include "support/TempDir.h"
#include "TestBed.h"

namespace {

using namespace e2e;

// Opens the service's socket, sends one request and reports the first
// thing that happens: the answer, or the failure of the handshake.
std::string PageFor(int servicePort) {
    return R"(<!doctype html><meta charset="utf-8"><title>page</title><script>
let reported = false;
function report(text) {
  if (reported) return;
  reported = true;
  fetch("/report", {method: "POST", body: text});
}
const ws = new WebSocket("ws://127.0.0.1:)" +
           std::to_string(servicePort) + R"(");
ws.onopen = () => ws.send(JSON.stringify({jsonrpc: "2.0", id: 1, method: "resetPinStatus"}));
ws.onmessage = (event) => report("answer " + event.data);
ws.onerror = () => report("refused");
ws.onclose = () => report("refused");
</script>)";
}

class BrowserOriginTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::BrowserAvailable()) GTEST_SKIP() << "no browser";
    }

    // A loopback site serving the page, which reports to /report.
    static std::unique_ptr<e2e::BrowserSite> PageSite(int servicePort) {
        auto site = std::make_unique<e2e::BrowserSite>();
        site->AddPage("/", PageFor(servicePort));
        site->Start();
        return site;
    }

    // Loads the site's page until it reports.
    std::string VisitedReport(const e2e::BrowserSite& site) {
        const auto browser =
            e2e::OpenInBrowser(site.origin() + "/", m_dir.path() + "/visit-" + std::to_string(++m_visits));
        const std::string report = site.AwaitReport("/report", std::chrono::seconds(60));
        browser->Stop();
        return report;
    }

    std::string Log() const { return e2e::FileText(service->appDir() + "/Logs/Corvane.log"); }

    pellix::test::TempDir m_dir;
    int m_visits = 0;
    e2e::TestBed bed;
    std::unique_ptr<e2e::Service> service;
};

TEST_F(BrowserOriginTest, OnlyAPageFromAListedOriginIsServed) {
    const e2e::ReservedPort reserved;
    const int servicePort = reserved.port();
    const auto listed = PageSite(servicePort);
    const auto unlisted = PageSite(servicePort);
    service = bed.Start({{servicePort}, R"("allowedOrigins":[")" + listed->origin() + R"("])"});

    EXPECT_EQ(VisitedReport(*listed), "answer " + Reply(Success("resetPinStatus")));
    EXPECT_EQ(VisitedReport(*unlisted), "refused");
    EXPECT_EQ(e2e::Occurrences(Log(), "拒绝来源不在允许列表中的连接: " + unlisted->origin() + " "), 1u);
}

}  // namespace
