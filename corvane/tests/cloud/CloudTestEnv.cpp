/*
 * Gives each cloud test settings whose host names all lead to 127.0.0.1. SetUp fills `settings`
 * and installs a copy; a test then calls route() for each fake it starts, and every such call
 * installs again with the routes added. A later change to `settings` has no effect until the next
 * install() or route(). The scratch directory and the certificates are built on first use and
 * shared by all tests of the process.
 */
#include "CloudTestEnv.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>

#include <strings.h>

#include "HttpClient.h"
#include "support/TempDir.h"

namespace cloudtest {
namespace {

// The stranger CA signs for the right names, so its certificate can fail on the issuer alone where
// a test uses one of those hosts.
TestCerts makeCerts(const std::string& dir) {
    const fakes::TestCa ca(dir, "corvane-test");
    const fakes::TestCa stranger(dir, "stranger");
    const std::string gateway = kGatewayPrefix;
    return TestCerts{ca.caFile(),
                     ca.issue("gateway", {gateway + "com", gateway + "invalid"}),
                     ca.issue("download", {kDownloadHost}),
                     ca.issue("platform", {kPlatformHost}),
                     stranger.issue("untrusted", {kPlatformHost, gateway + "com"}),
                     ca.issue("wrong-name", {"elsewhere.corvane.example"})};
}

// Nothing may leave through a proxy from the environment.
void isolateFromEnvironment(const std::string& scratch) {
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
    ::setenv("PELLIX_LOG_DIR", (scratch + "/logs").c_str(), 0);
    ::setenv("PELLIX_STORE", (scratch + "/store").c_str(), 0);
}

const pellix::test::TempDir& scratch() {
    static const pellix::test::TempDir dir;
    return dir;
}

// The colon is part of the match: "Accept:" does not swallow "Accept-Encoding:". Case is ignored.
bool addedByLibcurl(const std::string& line) {
    for (const char* name : {"Host:", "Accept:", "Content-Length:", "Expect:"})
        if (::strncasecmp(line.c_str(), name, std::char_traits<char>::length(name)) == 0) return true;
    return false;
}

}  // namespace

const TestCerts& certs() {
    static const TestCerts made = makeCerts(scratch().path());
    return made;
}

// Needs PELLIX_LOG_DIR to be set, as SetUp does; a value already in the environment wins there.
std::string logText(const std::string& file) {
    std::ifstream in(std::string(std::getenv("PELLIX_LOG_DIR")) + "/" + file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> customHeaders(const fakes::RecordedRequest& req) {
    std::vector<std::string> out;
    for (const auto& line : req.headerLines)
        if (!addedByLibcurl(line)) out.push_back(line);
    return out;
}

void CloudTest::SetUp() {
    isolateFromEnvironment(scratch().path());
    settings = Settings();
    settings.tokenSalt = kSalt;
    settings.gatewayHostPrefix = kGatewayPrefix;
    settings.downloadServer = kDownloadHost;
    settings.tlsDomain = kTlsDomain;
    settings.usbAgentUrl = std::string("http://") + kAgentHost + ":8001";
    settings.caBundle = certs().caFile;
    settings.transferTimeoutCap = 5;
    install();
}

void CloudTest::TearDown() {
    // Static state that outlives the fixture; a test that changed it would otherwise redirect the
    // next one.
    CHttpClient::m_url = "com";
    Settings::install(Settings());
}

void CloudTest::route(const std::string& host, int urlPort, int fakePort) {
    // The closing colon keeps port 80 from matching a route for 8001.
    const std::string from = host + ":" + std::to_string(urlPort) + ":";
    m_routes.erase(std::remove_if(m_routes.begin(), m_routes.end(),
                                  [&from](const std::string& r) { return r.compare(0, from.size(), from) == 0; }),
                   m_routes.end());
    m_routes.push_back(from + "127.0.0.1:" + std::to_string(fakePort));
    install();
}

void CloudTest::install() {
    Settings s = settings;
    s.connectTo = m_routes;
    // Empty host and port match every URL, so this entry must stay last: libcurl takes the first
    // match.
    s.connectTo.push_back("::127.0.0.1:1");
    Settings::install(s);
}

}  // namespace cloudtest
