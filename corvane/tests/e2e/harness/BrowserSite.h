#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "HttplibPeer.h"

namespace e2e {

// A web site on loopback for a real browser: pages and folders it serves,
// and what its pages post back (every POST is kept as a report).
class BrowserSite {
public:
    BrowserSite();

    void AddPage(const std::string& path, const std::string& html);
    // Serves the files of `folder` from the site's root.
    void AddFolder(const std::string& folder);
    void Start();

    std::string origin() const;
    // The body posted to `path`, or "" when none came within `limit`.
    std::string AwaitReport(const std::string& path, std::chrono::seconds limit) const;

private:
    fakes::HttplibPeer m_peer;
};

// True when the browser the set-up script installs is there.
bool BrowserAvailable();

// Opens `url` in a headless browser that resolves no name and reaches
// nothing but loopback, with a fresh profile in `folder`, where its output
// goes too; it runs until the process object goes or is stopped.
std::unique_ptr<ChildProcess> OpenInBrowser(const std::string& url, const std::string& folder);

}  // namespace e2e
