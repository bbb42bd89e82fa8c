/*
 * Fuzz target that runs each input through the reader and writer alone, then through a server with
 * two methods, and aborts when the text that comes out is not JSON. Faults are expected on the
 * first path; on the second nothing is caught, so an exception that leaves HandleRequest ends the
 * run.
 */
#include <cstdint>
#include <cstdlib>
#include <string>

#include <rapidjson/document.h>

#include "jsonrpc/Fault.h"
#include "jsonrpc/JsonFormatHandler.h"
#include "jsonrpc/JsonReader.h"
#include "jsonrpc/JsonWriter.h"
#include "jsonrpc/MethodDirectory.h"
#include "jsonrpc/Server.h"

namespace {

class Handler {
public:
    jsonrpc::ValueMap GetVersion() { return {{"method", "getVersion"}, {"code", 0}}; }
    jsonrpc::ValueMap Echo(const jsonrpc::ValueMap& params) {
        jsonrpc::ValueMap result = params;
        // Throws when pin is missing or not a string, so inputs can reach the server's handling of
        // failed calls.
        result["pin"] = params.at("pin").AsString();
        return result;
    }
};

// Whatever came in, what goes out must be one JSON value.
void RequireJson(const char* text) {
    rapidjson::Document document;
    if (document.Parse(text).HasParseError()) {
        std::abort();
    }
}

void ReadAndWriteBack(const std::string& text) {
    try {
        const jsonrpc::JsonReader reader(text);
        jsonrpc::JsonWriter writer;
        reader.GetValue().Write(writer);
        RequireJson(writer.GetData()->GetData());
        // Last, because a fault from it must not skip the check of the written text.
        reader.GetResponse();
    } catch (const jsonrpc::Fault&) {
    }
}

void Answer(const std::string& text) {
    static const jsonrpc::MethodDirectory<Handler> methods = [] {
        jsonrpc::MethodDirectory<Handler> table;
        table.AddMethod("getVersion", &Handler::GetVersion);
        table.AddMethod("echo", &Handler::Echo);
        return table;
    }();
    static Handler handler;
    static jsonrpc::JsonFormatHandler json;
    static jsonrpc::Server server = [] {
        jsonrpc::Server made;
        made.RegisterFormatHandler(json);
        made.GetDispatcher().Refer(methods, handler);
        return made;
    }();
    const auto response = server.HandleRequest(text, "application/json");
    // An empty response is allowed; RapidJSON would report the empty text as an error.
    if (response->GetSize() != 0) {
        RequireJson(response->GetData());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadAndWriteBack(text);
    Answer(text);
    return 0;
}
