/*
 * Reads the JSON settings file into a Settings object, checking every value as it goes. A table
 * pairs each accepted key with a reader, a small function that tests the JSON type and range and
 * stores the value in one field. Any problem throws SettingsError naming the file and key, so load
 * returns a complete object or none. The result takes effect only once install puts it in the
 * shared object that current hands out.
 */
#include "Settings.h"

#include "utils.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <arpa/inet.h>
#include <sys/stat.h>

namespace {

// One shared object without a lock: install has to be done before other threads read through
// current.
Settings g_settings;

// Where the settings came from, handed to each reader for its error messages and for relative
// paths.
struct Source {
    std::string path;
    std::string appDir;

    // Never returns, so the readers use a value right after its check without an else. An empty
    // key marks a fault of the file as a whole.
    [[noreturn]] void fail(const std::string& key, const std::string& what) const {
        std::string where = "settings file " + path;
        if (!key.empty()) where += ", key \"" + key + "\"";
        throw SettingsError(where + ": " + what);
    }

    // "keys/tls.pem" with appDir "/opt/app" becomes "/opt/app/keys/tls.pem". An empty path stays
    // empty, since it means not set and must not turn into the directory itself.
    std::string resolve(const std::string& p) const {
        if (p.empty() || p[0] == '/') return p;
        return appDir.empty() ? p : appDir + "/" + p;
    }
};

// Whole content of a regular file; nullopt when it does not exist.
std::optional<std::string> slurp(const Source& src, const std::string& key, const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // Only a missing file is reported as absent. Other errors, such as a directory that may
        // not be searched, throw, so an unreadable settings file is not mistaken for none.
        if (errno == ENOENT) return std::nullopt;
        src.fail(key, "cannot read " + file + ": " + std::strerror(errno));
    }
    // Opening a directory or a pipe could otherwise succeed and then give nothing or block.
    if (!S_ISREG(st.st_mode)) src.fail(key, file + " is not a regular file");
    std::ifstream in(file, std::ios::binary);
    if (!in) src.fail(key, "cannot read " + file + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream, not `text`: inserting an empty file sets the fail bit on `text`
    // although nothing went wrong.
    if (in.bad()) src.fail(key, "cannot read " + file);
    return text.str();
}

// For files that a setting names: unlike the settings file itself, these must exist.
std::string readText(const Source& src, const std::string& key, const std::string& file) {
    auto text = slurp(src, key, file);
    if (!text) src.fail(key, "cannot read " + file + ": no such file");
    return *text;
}

using Reader = std::function<void(const Source&, const std::string&, const rapidjson::Value&, Settings&)>;

// Like the factories below, returns a reader bound to one field by its member pointer, so a single
// check serves several settings.
Reader text(std::string Settings::*field) {
    return [field](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        if (!v.IsString()) src.fail(key, "must be a string");
        s.*field = std::string(v.GetString(), v.GetStringLength());
    };
}

Reader address(std::string Settings::*field) {
    return [field](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        if (!v.IsString()) src.fail(key, "must be an IP address");
        const std::string text(v.GetString(), v.GetStringLength());
        // Large enough for either address family. The parsed bytes are thrown away; the text is
        // stored as it was written.
        unsigned char bytes[sizeof(in6_addr)];
        if (::inet_pton(AF_INET, text.c_str(), bytes) != 1 && ::inet_pton(AF_INET6, text.c_str(), bytes) != 1)
            src.fail(key, "\"" + text + "\" is not an IP address");
        s.*field = text;
    };
}

Reader port(int Settings::*field) {
    return [field](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        // The type test comes first because GetInt may only be called on an integer. Both "8443"
        // in quotes and 8443.0 are refused.
        if (!v.IsInt() || v.GetInt() < 1 || v.GetInt() > 65535) src.fail(key, "must be a port number (1-65535)");
        s.*field = v.GetInt();
    };
}

Reader seconds(int Settings::*field) {
    return [field](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        // Zero is accepted here, unlike in `limit` and `secondsUpTo`.
        if (!v.IsInt() || v.GetInt() < 0) src.fail(key, "must be a number of seconds (0 or more)");
        s.*field = v.GetInt();
    };
}

Reader limit(int Settings::*field) {
    return [field](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        if (!v.IsInt() || v.GetInt() < 1) src.fail(key, "must be a whole number of 1 or more");
        s.*field = v.GetInt();
    };
}

Reader secondsUpTo(int Settings::*field, int most) {
    return [field, most](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        if (!v.IsInt() || v.GetInt() < 1 || v.GetInt() > most)
            src.fail(key, "must be a number of seconds from 1 to " + std::to_string(most));
        s.*field = v.GetInt();
    };
}

Reader ports(std::vector<int> Settings::*field) {
    return [field](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        if (!v.IsArray() || v.Empty()) src.fail(key, "must be a non-empty array of port numbers");
        // The list is built apart and assigned whole, so configured ports replace the defaults
        // instead of adding to them.
        std::vector<int> out;
        for (const auto& p : v.GetArray()) {
            if (!p.IsInt() || p.GetInt() < 1 || p.GetInt() > 65535)
                src.fail(key, "must be a non-empty array of port numbers");
            out.push_back(p.GetInt());
        }
        s.*field = out;
    };
}

Reader texts(std::vector<std::string> Settings::*field) {
    return [field](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        // An empty array is accepted and clears the field, whereas `ports` insists on at least one
        // entry.
        if (!v.IsArray()) src.fail(key, "must be an array of strings");
        std::vector<std::string> out;
        for (const auto& t : v.GetArray()) {
            if (!t.IsString()) src.fail(key, "must be an array of strings");
            out.emplace_back(t.GetString(), t.GetStringLength());
        }
        s.*field = out;
    };
}

// A file setting is read at load, so a bad path stops the start rather than a later request.
Reader file(std::string Settings::*field, std::string Settings::*content = nullptr) {
    return [field, content](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        if (!v.IsString()) src.fail(key, "must be a string (a file path)");
        s.*field = src.resolve(std::string(v.GetString(), v.GetStringLength()));
        // An empty path means no file, so nothing is read and the content field keeps its value.
        if ((s.*field).empty()) return;
        // The file is read even when no content field was given, as for caBundle; the text is then
        // dropped and only the check remains.
        std::string text = readText(src, key, s.*field);
        if (content) s.*content = std::move(text);
    };
}

Reader salt(std::string Settings::*field) {
    return [field](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        if (!v.IsString()) src.fail(key, "must be a string of 9 ASCII characters");
        const std::string text(v.GetString(), v.GetStringLength());
        // Leaves the field as it was, so an empty string has the same effect as leaving the key
        // out.
        if (text.empty()) return;  // not configured
        // Every byte counts: a NUL would silently shorten the salt.
        const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7e;
        });
        // The size counts bytes, which equals characters here because anything outside printable
        // ASCII is refused as well.
        if (text.size() != 9 || !printable) src.fail(key, "must be a string of 9 printable ASCII characters");
        s.*field = text;
    };
}

// "scheme://host[:port]" as a browser serialises it: lowercase, no path.
// Anything else could never match a handshake and would only hide a typo.
bool isOrigin(const std::string& text) {
    const auto separator = text.find("://");
    if (separator == std::string::npos || separator == 0 || separator + 3 == text.size()) return false;
    return std::none_of(text.begin(), text.end(),
                        [](char c) {
                            const auto u = static_cast<unsigned char>(c);
                            return u <= 0x20 || u == 0x7f || std::isupper(u);
                        }) &&
           text.find('/', separator + 3) == std::string::npos;
}

Reader origins(std::vector<std::string> Settings::*field) {
    return [field](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        // Stores the list before its entries are checked. That does no harm, since a bad entry
        // throws and load's half-filled object is dropped.
        texts(field)(src, key, v, s);
        for (const auto& origin : s.*field) {
            if (!isOrigin(origin))
                src.fail(key, "\"" + origin +
                                  "\" is not an origin such as \"https://sign.example.com\" "
                                  "(lowercase scheme, host and optional port, no path)");
        }
    };
}

Reader byteCount(long long Settings::*field) {
    return [field](const Source& src, const std::string& key, const rapidjson::Value& v, Settings& s) {
        // Takes the 64-bit range, so 4294967296 is valid here although the int readers would
        // refuse it.
        if (!v.IsInt64() || v.GetInt64() < 1) src.fail(key, "must be a number of bytes (1 or more)");
        s.*field = v.GetInt64();
    };
}

// The full list of accepted keys, built on first use. A new setting needs a row here, or load
// rejects its key as unknown.
const std::vector<std::pair<const char*, Reader>>& keyTable() {
    static const std::vector<std::pair<const char*, Reader>> table = {
        {"listenAddress", address(&Settings::listenAddress)},
        {"plainPorts", ports(&Settings::plainPorts)},
        {"tlsPort", port(&Settings::tlsPort)},
        {"tlsDomain", text(&Settings::tlsDomain)},
        {"tlsKeyFile", file(&Settings::tlsKeyFile, &Settings::tlsKeyPem)},
        {"pinKeyFile", file(&Settings::pinKeyFile, &Settings::pinKeyPem)},
        {"tokenSalt", salt(&Settings::tokenSalt)},
        {"gatewayHostPrefix", text(&Settings::gatewayHostPrefix)},
        {"downloadServer", text(&Settings::downloadServer)},
        {"usbAgentUrl", text(&Settings::usbAgentUrl)},
        {"caBundle", file(&Settings::caBundle)},
        {"connectTo", texts(&Settings::connectTo)},
        {"transferTimeoutCap", seconds(&Settings::transferTimeoutCap)},
        {"allowedOrigins", origins(&Settings::allowedOrigins)},
        {"maxReplyBytes", byteCount(&Settings::maxReplyBytes)},
        {"maxMessageBytes", limit(&Settings::maxMessageBytes)},
        {"maxConnections", limit(&Settings::maxConnections)},
        {"maxQueuedBytes", limit(&Settings::maxQueuedBytes)},
        {"maxRunningJobs", limit(&Settings::maxRunningJobs)},
        {"maxBufferedBytes", byteCount(&Settings::maxBufferedBytes)},
        {"incompleteTimeout", limit(&Settings::incompleteTimeout)},
        {"pinDialogTimeout", secondsUpTo(&Settings::pinDialogTimeout, Settings::kMaxPinDialogTimeout)},
    };
    return table;
}

}  // namespace

// Starts from the default values and overwrites only what the file names. The shared settings stay
// untouched, so a failed load changes nothing in use.
Settings Settings::load(const std::string& path, const std::string& appDir) {
    const Source src{path, appDir};
    Settings settings;
    const auto body = slurp(src, "", path);
    // Without a settings file the defaults apply; an empty file does not count as missing and
    // fails as malformed JSON.
    if (!body) return settings;

    rapidjson::Document doc;
    const std::string& json = *body;
    doc.Parse<rapidjson::kParseCommentsFlag>(json.c_str(), json.size());
    if (doc.HasParseError())
        src.fail("", std::string("malformed JSON at offset ") + std::to_string(doc.GetErrorOffset()) + ": " +
                         rapidjson::GetParseError_En(doc.GetParseError()));
    if (!doc.IsObject()) src.fail("", "must hold a JSON object");

    // Members are handled in file order, and a repeated key is read again: tlsPort given as 8443
    // and then 9443 ends up as 9443.
    for (const auto& member : doc.GetObject()) {
        const std::string key(member.name.GetString(), member.name.GetStringLength());
        bool known = false;
        for (const auto& [name, read] : keyTable()) {
            if (key == name) {
                read(src, key, member.value, settings);
                known = true;
            }
        }
        // Refusing unknown keys makes a misspelt name stop the load instead of silently leaving
        // the default in force.
        if (!known) src.fail(key, "unknown key");
    }
    return settings;
}

std::string Settings::defaultPath() {
    const char* env = std::getenv("CORVANE_CONFIG");
    // A variable that is set but empty counts as unset.
    if (env && *env) return env;
    // No separator is added, so the directory text has to end in a slash already.
    return getCurrentDir() + "corvane.json";
}

// Returns a reference to the shared object, so a caller holding it sees the new values after a
// later install.
const Settings& Settings::current() { return g_settings; }

void Settings::install(Settings settings) { g_settings = std::move(settings); }
