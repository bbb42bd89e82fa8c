/*
 * Builds JSON-RPC requests and replies by joining strings, and takes a reply's result apart with
 * RapidJSON. The builders insert raw JSON, method names and messages unescaped, so callers must
 * pass text that is already valid there; the values given to NamedParams are the exception.
 */
#include "Rpc.h"

#include <rapidjson/document.h>

namespace e2e {

std::string Request(const std::string& method, const std::string& params) {
    std::string text = "{\"jsonrpc\":\"2.0\",\"method\":\"" + method + "\",";
    if (!params.empty()) text += "\"params\":" + params + ",";
    return text + "\"id\":1}";
}

// `bytes` counts the id's letters alone, with the fixed text on top: 3 gives "id":"iii".
std::string VersionRequestOfSize(size_t bytes) {
    return R"({"jsonrpc":"2.0","method":"getVersion","id":")" + std::string(bytes, 'i') + R"("})";
}

std::string Reply(const std::string& result) { return "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":" + result + "}"; }

std::string FaultReply(int code, const std::string& message) {
    return "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":" + std::to_string(code) + ",\"message\":\"" + message +
           "\"}}";
}

std::string Success(const std::string& method) {
    return "{\"code\":0,\"message\":\"SUCCESS\",\"method\":\"" + method + "\"}";
}

std::string Answer(const std::string& method, int code, const std::string& message) {
    return "{\"code\":" + std::to_string(code) + ",\"message\":\"" + message + "\",\"method\":\"" + method + "\"}";
}

std::string NamedParams(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string text = "[{";
    for (const auto& [name, value] : members) {
        // "[{" is two characters long, so longer text already holds a member and needs a comma
        // first.
        if (text.size() > 2) text += ",";
        text += "\"" + name + "\":\"";
        for (const char c : value) {
            // A value a"b becomes a\"b; characters other than the quote and the backslash go in
            // unchanged.
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += "\"";
    }
    return text + "}]";
}

std::map<std::string, std::string> ResultOf(const std::string& reply) {
    rapidjson::Document doc;
    doc.Parse(reply.c_str());
    std::map<std::string, std::string> out;
    // Text that does not parse leaves the document null, so it ends here with an empty map too.
    if (!doc.IsObject() || !doc.HasMember("result") || !doc["result"].IsObject()) return out;
    for (const auto& m : doc["result"].GetObject())
        out[m.name.GetString()] = m.value.IsString() ? m.value.GetString() : "?";
    return out;
}

}  // namespace e2e
