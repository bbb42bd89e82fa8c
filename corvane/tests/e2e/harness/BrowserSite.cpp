/*
 * Serves pages on loopback, keeps what they post back and opens a headless browser on them. Pages
 * and folders are registered with the peer's server, and origin builds the base URL from the
 * peer's port. Posts land in the peer's record, which AwaitReport polls until one has the path
 * asked for.
 */
#include "BrowserSite.h"

#include <filesystem>
#include <thread>

#include <unistd.h>

namespace e2e {

namespace {

const std::string kBrowser = CORVANE_E2E_BROWSER_BIN;

}  // namespace

BrowserSite::BrowserSite() {
    // The pattern matches every path, so a page may post anywhere; the empty answer lets its
    // request finish.
    m_peer.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        m_peer.record(req);
        res.set_content("", "text/plain");
    });
}

void BrowserSite::AddPage(const std::string& path, const std::string& html) {
    // The handler holds its own copy of the HTML, because it runs long after the caller's string
    // may be gone.
    m_peer.server().Get(
        path, [html](const httplib::Request&, httplib::Response& res) { res.set_content(html, "text/html"); });
}

void BrowserSite::AddFolder(const std::string& folder) { m_peer.server().set_mount_point("/", folder); }

void BrowserSite::Start() { m_peer.start(); }

std::string BrowserSite::origin() const { return "http://127.0.0.1:" + std::to_string(m_peer.port()); }

std::string BrowserSite::AwaitReport(const std::string& path, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The first match in the list is returned, so a further post to the same path stays
        // unseen.
        for (const auto& request : m_peer.requests())
            if (request.target == path) return request.body;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

bool BrowserAvailable() { return access(kBrowser.c_str(), X_OK) == 0; }

std::unique_ptr<ChildProcess> OpenInBrowser(const std::string& url, const std::string& folder) {
    // The folder must exist before the child opens its output files there.
    std::filesystem::create_directories(folder);
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{kBrowser, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--no-default-browser-check", "--disable-background-networking",
                                 "--disable-component-update", "--disable-sync", "--disable-extensions", "--no-pings",
                                 "--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                                 "--user-data-dir=" + folder + "/profile", url},
        Environment{}, folder + "/browser.out", folder + "/browser.err");
}

}  // namespace e2e
