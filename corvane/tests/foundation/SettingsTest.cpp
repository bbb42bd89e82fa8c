/*
 * Tests loading settings from a JSON file, the defaults behind them and the process-wide current
 * settings. The file tests write into their own temporary folder and load with that folder as the
 * base for relative paths. Key files are read into text fields of the settings, and a faulty value
 * throws a SettingsError that names the file and the key. A missing file gives the defaults, but
 * an empty one is an error. The last test holds the shipped example to the defaults.
 */
#include "Settings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the returned path is loaded.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    Settings load(const std::string& json) { return Settings::load(write("corvane.json", json), dir.string()); }

    // Must stay above dir: members are initialized in order of declaration, and dir takes its
    // value from this one.
    pellix::test::TempDir tempDir;
    const fs::path dir{tempDir.path()};
};

TEST_F(SettingsFile, MissingFileGivesDefaults) {
    const Settings s = Settings::load((dir / "absent.json").string(), dir.string());
    EXPECT_EQ(s.listenAddress, "127.0.0.1");
    EXPECT_EQ(s.plainPorts, (std::vector<int>{10086, 10096, 15331}));
    EXPECT_EQ(s.tlsPort, 443);
    EXPECT_EQ(s.usbAgentUrl, "http://127.0.0.1:8001");
    EXPECT_TRUE(s.pinKeyPem.empty());
    EXPECT_TRUE(s.caBundle.empty());
    EXPECT_TRUE(s.connectTo.empty());
}

TEST_F(SettingsFile, ReadsEveryKeyAndResolvesRelativePaths) {
    write("pin.pem", "PIN KEY TEXT");
    write("tls.pem", "TLS KEY TEXT");
    write("ca.pem", "CA");
    // The key files cover both kinds of path: tls.pem is relative and resolved against the folder,
    // while the PIN key is spliced in as an absolute path between two raw strings. Comments in
    // both styles are part of the input, so the parser has to accept them.
    const Settings s = load(R"({
        // comments are allowed
        "listenAddress": "::1", "plainPorts": [20001, 20002], "tlsPort": 8443,
        "tlsDomain": "tls.example.test", "tlsKeyFile": "tls.pem", "pinKeyFile": ")" +
                            (dir / "pin.pem").string() + R"(",
        "tokenSalt": "abcdefghi", "gatewayHostPrefix": "gw.example.", "downloadServer": "dl.example.test",
        "usbAgentUrl": "http://127.0.0.1:9001", "caBundle": "ca.pem",
        "connectTo": ["gw.example.com:443:127.0.0.1:3000"] /* block comment */, "transferTimeoutCap": 2,
        "allowedOrigins": ["https://sign.example.test", "http://127.0.0.1:8080"], "maxReplyBytes": 65536,
        "maxMessageBytes": 1000, "maxConnections": 3, "maxQueuedBytes": 5000, "maxRunningJobs": 2,
        "maxBufferedBytes": 6000000000, "incompleteTimeout": 7, "pinDialogTimeout": 3600 })");
    EXPECT_EQ(s.listenAddress, "::1");
    EXPECT_EQ(s.plainPorts, (std::vector<int>{20001, 20002}));
    EXPECT_EQ(s.tlsPort, 8443);
    EXPECT_EQ(s.tlsDomain, "tls.example.test");
    EXPECT_EQ(s.tlsKeyFile, (dir / "tls.pem").string());
    // The setting keeps the resolved path, and the text of the file it points to goes into a field
    // of its own.
    EXPECT_EQ(s.tlsKeyPem, "TLS KEY TEXT");
    EXPECT_EQ(s.pinKeyPem, "PIN KEY TEXT");
    EXPECT_EQ(s.tokenSalt, "abcdefghi");
    EXPECT_EQ(s.gatewayHostPrefix, "gw.example.");
    EXPECT_EQ(s.downloadServer, "dl.example.test");
    EXPECT_EQ(s.usbAgentUrl, "http://127.0.0.1:9001");
    EXPECT_EQ(s.caBundle, (dir / "ca.pem").string());
    EXPECT_EQ(s.connectTo, (std::vector<std::string>{"gw.example.com:443:127.0.0.1:3000"}));
    EXPECT_EQ(s.transferTimeoutCap, 2);
    EXPECT_EQ(s.allowedOrigins, (std::vector<std::string>{"https://sign.example.test", "http://127.0.0.1:8080"}));
    EXPECT_EQ(s.maxReplyBytes, 65536);
    EXPECT_EQ(s.maxMessageBytes, 1000);
    EXPECT_EQ(s.maxConnections, 3);
    EXPECT_EQ(s.maxQueuedBytes, 5000);
    EXPECT_EQ(s.maxRunningJobs, 2);
    // More than 32 bits can hold; a 32-bit field would wrap to 1705032704.
    EXPECT_EQ(s.maxBufferedBytes, 6000000000LL);
    EXPECT_EQ(s.incompleteTimeout, 7);
    EXPECT_EQ(s.pinDialogTimeout, 3600);
}

struct BadCase {
    const char* name;
    const char* json;
    const char* key;  // the key the message must name; empty for file-level faults
};

// SettingsFile already derives from Test, so WithParamInterface adds just the parameter;
// TestWithParam would bring in a second Test base.
class SettingsRefusal : public SettingsFile, public ::testing::WithParamInterface<BadCase> {};

TEST_P(SettingsRefusal, NamesFileAndKey) {
    const BadCase& c = GetParam();
    const std::string path = write("corvane.json", c.json);
    try {
        Settings::load(path, dir.string());
        // FAIL records the failure and returns, so a faulty file that loads without an exception
        // cannot pass silently.
        FAIL() << "accepted " << c.json;
    } catch (const SettingsError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(path), std::string::npos) << msg;
        // File-level faults carry an empty key, so for them the path alone is required. The quotes
        // in the search keep a key from matching as part of a longer word.
        if (*c.key) {
            EXPECT_NE(msg.find(std::string("\"") + c.key + "\""), std::string::npos) << msg;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsRefusal,
    ::testing::Values(BadCase{"Malformed", R"({"tlsPort": )", ""}, BadCase{"Empty", "", ""},
                      BadCase{"NotAnObject", R"([1, 2])", ""},
                      BadCase{"UnknownKey", R"({"listenAdress": "0.0.0.0"})", "listenAdress"},
                      BadCase{"PortIsText", R"({"tlsPort": "443"})", "tlsPort"},
                      BadCase{"PortOutOfRange", R"({"tlsPort": 70000})", "tlsPort"},
                      BadCase{"PortsNotArray", R"({"plainPorts": 10086})", "plainPorts"},
                      BadCase{"PortsEmpty", R"({"plainPorts": []})", "plainPorts"},
                      BadCase{"PortsHoldText", R"({"plainPorts": [10086, "x"]})", "plainPorts"},
                      BadCase{"AddressNotText", R"({"listenAddress": 127})", "listenAddress"},
                      BadCase{"AddressNotIp", R"({"listenAddress": "localhost"})", "listenAddress"},
                      BadCase{"ConnectToNotTexts", R"({"connectTo": [1]})", "connectTo"},
                      BadCase{"SaltTooShort", R"({"tokenSalt": "abc"})", "tokenSalt"},
                      BadCase{"SaltNotAscii", R"({"tokenSalt": "abcdefgh\u00e9"})", "tokenSalt"},
                      BadCase{"SaltHoldsNul", R"({"tokenSalt": "abcd\u0000efgh"})", "tokenSalt"},
                      BadCase{"SaltHoldsControl", R"({"tokenSalt": "abcd\tefgh"})", "tokenSalt"},
                      BadCase{"OriginsNotTexts", R"({"allowedOrigins": "https://a.test"})", "allowedOrigins"},
                      BadCase{"OriginNull", R"({"allowedOrigins": ["null"]})", "allowedOrigins"},
                      BadCase{"OriginWithPath", R"({"allowedOrigins": ["https://a.test/"]})", "allowedOrigins"},
                      BadCase{"OriginUppercase", R"({"allowedOrigins": ["https://A.test"]})", "allowedOrigins"},
                      BadCase{"OriginWithoutScheme", R"({"allowedOrigins": ["a.test"]})", "allowedOrigins"},
                      BadCase{"MaxReplyZero", R"({"maxReplyBytes": 0})", "maxReplyBytes"},
                      BadCase{"MaxReplyText", R"({"maxReplyBytes": "1M"})", "maxReplyBytes"},
                      BadCase{"PinKeyMissing", R"({"pinKeyFile": "nowhere.pem"})", "pinKeyFile"},
                      BadCase{"TlsKeyIsFolder", R"({"tlsKeyFile": "."})", "tlsKeyFile"},
                      BadCase{"TimeoutCapNegative", R"({"transferTimeoutCap": -1})", "transferTimeoutCap"},
                      BadCase{"MessageCapZero", R"({"maxMessageBytes": 0})", "maxMessageBytes"},
                      BadCase{"ConnectionCapText", R"({"maxConnections": "10"})", "maxConnections"},
                      BadCase{"QueueCapTooBig", R"({"maxQueuedBytes": 4294967296})", "maxQueuedBytes"},
                      BadCase{"JobCapNegative", R"({"maxRunningJobs": -1})", "maxRunningJobs"},
                      BadCase{"BudgetZero", R"({"maxBufferedBytes": 0})", "maxBufferedBytes"},
                      BadCase{"IncompleteTimeoutZero", R"({"incompleteTimeout": 0})", "incompleteTimeout"},
                      BadCase{"DialogTimeoutZero", R"({"pinDialogTimeout": 0})", "pinDialogTimeout"},
                      BadCase{"DialogTimeoutOverAnHour", R"({"pinDialogTimeout": 3601})", "pinDialogTimeout"},
                      BadCase{"CaBundleMissing", R"({"caBundle": "nowhere.pem"})", "caBundle"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, RefusalNeverShowsTheSecret) {
    try {
        // Twelve characters are refused, while the nine of abcdefghi load above. Error messages
        // may end up in logs or on screen, so they name the key without quoting the value.
        load(R"({"tokenSalt": "SECRETSALT42"})");
        FAIL();
    } catch (const SettingsError& e) {
        EXPECT_EQ(std::string(e.what()).find("SECRETSALT42"), std::string::npos) << e.what();
    }
}

TEST_F(SettingsFile, DefaultPathFollowsEnvironment) {
    ::setenv("CORVANE_CONFIG", "/some/where/else.json", 1);
    // The variable holds the whole path, not a folder. It is unset afterwards so that later code
    // in the process does not inherit it.
    EXPECT_EQ(Settings::defaultPath(), "/some/where/else.json");
    ::unsetenv("CORVANE_CONFIG");
    // corvane.json is 12 characters long, so the substring is the end of the path; the folder
    // before it is left open.
    EXPECT_EQ(Settings::defaultPath().substr(Settings::defaultPath().size() - 12), "corvane.json");
}

TEST_F(SettingsFile, InstalledSettingsAreCurrent) {
    Settings s;
    s.tlsPort = 9443;
    // A copy by value, so it keeps the old settings when install replaces them and can be put back
    // at the end for other tests.
    const Settings before = Settings::current();
    Settings::install(s);
    EXPECT_EQ(Settings::current().tlsPort, 9443);
    Settings::install(before);
}

}  // namespace

namespace {

TEST(SettingsExample, ShippedExampleLoadsAsTheDefaults) {
    const Settings example = Settings::load(CORVANE_EXAMPLE_SETTINGS, "/");
    const Settings defaults;
    // Fields are compared one by one, so a new setting needs its own line here to be held to its
    // default.
    EXPECT_EQ(example.listenAddress, defaults.listenAddress);
    EXPECT_EQ(example.plainPorts, defaults.plainPorts);
    EXPECT_EQ(example.tlsPort, defaults.tlsPort);
    EXPECT_EQ(example.tlsDomain, defaults.tlsDomain);
    EXPECT_EQ(example.gatewayHostPrefix, defaults.gatewayHostPrefix);
    EXPECT_EQ(example.downloadServer, defaults.downloadServer);
    EXPECT_EQ(example.usbAgentUrl, defaults.usbAgentUrl);
    // Compared with the empty text rather than with the default, so the example cannot ship with a
    // PIN key path or a salt filled in.
    EXPECT_EQ(example.pinKeyFile, "");
    EXPECT_EQ(example.tokenSalt, "");
    EXPECT_EQ(example.transferTimeoutCap, defaults.transferTimeoutCap);
    EXPECT_EQ(example.allowedOrigins, defaults.allowedOrigins);
    EXPECT_EQ(example.maxReplyBytes, defaults.maxReplyBytes);
    EXPECT_EQ(example.maxMessageBytes, defaults.maxMessageBytes);
    EXPECT_EQ(example.maxConnections, defaults.maxConnections);
    EXPECT_EQ(example.maxQueuedBytes, defaults.maxQueuedBytes);
    EXPECT_EQ(example.maxRunningJobs, defaults.maxRunningJobs);
    EXPECT_EQ(example.maxBufferedBytes, defaults.maxBufferedBytes);
    EXPECT_EQ(example.incompleteTimeout, defaults.incompleteTimeout);
    EXPECT_EQ(example.pinDialogTimeout, defaults.pinDialogTimeout);
}

}  // namespace
