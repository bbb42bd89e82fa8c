#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// The service's settings: read once at start from a JSON file, every key
// optional. Hosts, keys and the request-token salt live here rather than in
// the source. Secret contents (key PEM texts, the salt) are never printed.
struct Settings {
    std::string listenAddress = "127.0.0.1";
    std::vector<int> plainPorts{10086, 10096, 15331};
    int tlsPort = 443;

    std::string tlsDomain = "local.corvane.example.com";
    std::string tlsKeyFile;  // resolved path; empty when not configured
    std::string tlsKeyPem;   // its content, read at load
    std::string pinKeyFile;
    std::string pinKeyPem;
    std::string tokenSalt;  // nine ASCII characters when set

    std::string gatewayHostPrefix = "gateway.corvane.example.";
    std::string downloadServer = "download.corvane.example.com";
    std::string usbAgentUrl = "http://127.0.0.1:8001";

    std::string caBundle;                // empty: libcurl's default CA store
    std::vector<std::string> connectTo;  // libcurl CONNECT_TO entries
    // Upper bound in seconds on every transfer's connect and total time-outs,
    // for test set-ups that must not wait minutes; 0: no bound.
    int transferTimeoutCap = 0;

    // Who may talk to the service and how much a peer may answer.
    // Origins of the web pages allowed to open a connection, exactly as a
    // browser sends them ("https://sign.example.com"); a handshake without
    // an Origin header (a native client) is always served.
    std::vector<std::string> allowedOrigins;
    // Largest reply body read from the platform, its gateway or the agent.
    long long maxReplyBytes = 1024 * 1024;

    // What one client can make the service hold. Each is at least 1.
    int maxMessageBytes = 4 * 1024 * 1024;  // a larger message closes its connection
    int maxConnections = 256;               // open connections of both endpoints together
    int maxQueuedBytes = 16 * 1024 * 1024;  // unsent frames of one connection, pongs included
    int maxRunningJobs = 16;                // signing jobs at once; more are refused
    // What all clients together can make the service hold: unsent frames,
    // whoever queued them, plus the bytes received of unfinished messages.
    // Past it connections are closed, senders of unfinished messages first,
    // readers last.
    long long maxBufferedBytes = 256LL * 1024 * 1024;
    // Seconds a handshake or a message may stay incomplete before its
    // connection is closed.
    int incompleteTimeout = 30;
    // Seconds a PIN dialog may stay open before it counts as cancelled; the
    // I/O thread, and so every client and push, waits for it meanwhile.
    int pinDialogTimeout = 60;
    static constexpr int kMaxPinDialogTimeout = 3600;

    // Reads `path`; a missing file gives the defaults. Relative paths inside
    // it are resolved against `appDir`. Throws SettingsError naming the file
    // and the key on anything else that is wrong.
    static Settings load(const std::string& path, const std::string& appDir);

    // CORVANE_CONFIG when set, else corvane.json in the application directory.
    static std::string defaultPath();

    // The process-wide settings: installed once at start (tests install
    // their own), read-only afterwards.
    static const Settings& current();
    static void install(Settings settings);
};

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
