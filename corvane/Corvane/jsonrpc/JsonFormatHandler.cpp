/*
 * Ties the JSON reader and writer to the application/json content type. Each Create call makes a
 * new object owned by the caller, so no parse or output state is shared between messages.
 */
#include "jsonrpc/JsonFormatHandler.h"

#include "jsonrpc/JsonReader.h"
#include "jsonrpc/JsonWriter.h"

namespace jsonrpc {

namespace {
constexpr char kContentType[] = "application/json";
}

// Compares the whole string, case included: "application/json; charset=utf-8" does not match.
bool JsonFormatHandler::CanHandleRequest(const std::string& contentType) const { return contentType == kContentType; }

std::string JsonFormatHandler::GetContentType() const { return kContentType; }

bool JsonFormatHandler::UsesId() const { return true; }

std::unique_ptr<Reader> JsonFormatHandler::CreateReader(const std::string& text) const {
    return std::make_unique<JsonReader>(text);
}

std::unique_ptr<Writer> JsonFormatHandler::CreateWriter() const { return std::make_unique<JsonWriter>(); }

}  // namespace jsonrpc
