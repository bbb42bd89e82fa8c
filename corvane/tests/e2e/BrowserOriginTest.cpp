// A real browser page reaches the service only from a listed origin: the
// browser, not the test, writes the Origin header. Pages are served on
// loopback and report what their WebSocket saw back to their own server.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "HttplibPeer.h"
#include "LogScan.h"
#include "Ports.h"
#include "Rpc.h"
#include "support/TempDir.h"
#include "TestBed.h"

namespace {

using e2e::Reply;
using e2e::Success;

const std::string kBrowser = CORVANE_E2E_BROWSER_BIN;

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

// A web site on loopback serving the page; keeps the report it receives.
class PageSite {
public:
    explicit PageSite(int servicePort) : m_page(PageFor(servicePort)) {
        m_peer.server().Get(
            "/", [this](const httplib::Request&, httplib::Response& res) { res.set_content(m_page, "text/html"); });
        m_peer.server().Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
            m_peer.record(req);
            res.set_content("", "text/plain");
        });
        m_peer.start();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_peer.port()); }

    // The page's report, or "" when none came in time.
    std::string AwaitReport(std::chrono::seconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& request : m_peer.requests())
                if (request.target == "/report") return request.body;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

private:
    std::string m_page;
    fakes::HttplibPeer m_peer;
};

class BrowserOriginTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kBrowser.c_str(), X_OK) != 0) GTEST_SKIP() << "no browser at " << kBrowser;
    }

    // Loads the site's page in a headless browser that resolves no name and
    // reaches nothing but loopback, until the page reports.
    std::string VisitedReport(const PageSite& site) {
        const std::string profile = m_dir.path() + "/profile-" + std::to_string(++m_visits);
        e2e::ChildProcess browser({kBrowser, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                   "--no-default-browser-check", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--disable-extensions", "--no-pings",
                                   "--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                                   "--user-data-dir=" + profile, site.origin() + "/"},
                                  {}, m_dir.path() + "/browser.out", m_dir.path() + "/browser.err");
        const std::string report = site.AwaitReport(std::chrono::seconds(60));
        browser.Stop();
        return report;
    }

    std::string Log() const { return e2e::FileText(service->appDir() + "/Logs/Corvane.log"); }

    pellix::test::TempDir m_dir;
    int m_visits = 0;
    e2e::TestBed bed;
    std::unique_ptr<e2e::Service> service;
};

TEST_F(BrowserOriginTest, OnlyAPageFromAListedOriginIsServed) {
    const int servicePort = e2e::FreePort();
    PageSite listed(servicePort);
    PageSite unlisted(servicePort);
    service = bed.Start({{servicePort}, R"("allowedOrigins":[")" + listed.origin() + R"("])"});

    EXPECT_EQ(VisitedReport(listed), "answer " + Reply(Success("resetPinStatus")));
    EXPECT_EQ(VisitedReport(unlisted), "refused");
    EXPECT_EQ(e2e::Occurrences(Log(), "拒绝来源不在允许列表中的连接: " + unlisted.origin() + " "), 1u);
}

}  // namespace
