#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordedRequest.h"
#include "Settings.h"
#include "TestCa.h"

namespace cloudtest {

// Names the tests give the peers; the settings send each to its fake.
constexpr char kPlatformHost[] = "platform.corvane.example";
constexpr char kGatewayPrefix[] = "gateway.corvane.example.";
constexpr char kDownloadHost[] = "download.corvane.example";
constexpr char kAgentHost[] = "agent.corvane.example";
constexpr char kTlsDomain[] = "local.corvane.example";
constexpr char kSalt[] = "k7Q2pX9aZ";

// Certificates made once per run by a throw-away CA: the peers' own, one
// from a CA nobody trusts, and one for a name that is not the peer's.
struct TestCerts {
    std::string caFile;
    fakes::ServerCert gateway;
    fakes::ServerCert download;
    fakes::ServerCert platform;
    fakes::ServerCert untrusted;
    fakes::ServerCert wrongName;
};
const TestCerts& certs();

// Whole text of a log file of the key-access library ("Pellix.log" holds
// what ZKDWriteLog wrote; "Corvane.log" and "Corvane_error.log" the
// service's own statements); "" when there is none.
std::string logText(const std::string& file);

// The lines the client itself chose, without those libcurl adds.
std::vector<std::string> customHeaders(const fakes::RecordedRequest& req);

// Settings that reach only the fakes: every host name is routed to
// 127.0.0.1, and anything not routed ends on a closed loopback port, so no
// name is ever looked up and no other address reached.
class CloudTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // URLs to host:urlPort go to 127.0.0.1:fakePort from now on (in place
    // of any earlier route of theirs).
    void route(const std::string& host, int urlPort, int fakePort);
    // Installs `settings` with the routes.
    void install();

    Settings settings;

private:
    std::vector<std::string> m_routes;
};

}  // namespace cloudtest
