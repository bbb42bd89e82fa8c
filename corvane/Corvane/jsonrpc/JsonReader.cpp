/*
 * Turns JSON text into requests, responses or plain values. The constructor parses the whole text
 * into m_document, with DepthLimitedHandler between parser and document; the Get methods then
 * check and convert that tree without changing it, so they can be called repeatedly. Text that
 * does not parse gives ParseErrorFault, while valid JSON of the wrong message shape gives
 * InvalidRequestFault. Conversion to Value is recursive and relies on the depth limit already
 * enforced by the parse.
 */
#include "jsonrpc/JsonReader.h"

#include <cstring>

#include <rapidjson/reader.h>

#include "jsonrpc/DepthLimitedHandler.h"
#include "jsonrpc/Fault.h"
#include "jsonrpc/JsonNames.h"

namespace jsonrpc {

namespace {

using JsonValue = rapidjson::Value;

Value ToValue(const JsonValue& json);

// The object must really be one, which callers check first. A member whose value is null still
// yields a pointer; only an absent name yields nullptr.
const JsonValue* FindMember(const JsonValue& object, const char* name) {
    // FindMember returns the first of repeated names, so later ones are ignored.
    const auto member = object.FindMember(name);
    return member == object.MemberEnd() ? nullptr : &member->value;
}

const JsonValue& RequireMember(const JsonValue& object, const char* name) {
    const JsonValue* value = FindMember(object, name);
    if (value == nullptr) {
        throw InvalidRequestFault();
    }
    return *value;
}

void ValidateJsonrpcVersion(const JsonValue& message) {
    const JsonValue& version = RequireMember(message, json::JSONRPC_NAME);
    if (!version.IsString() || std::strcmp(version.GetString(), json::JSONRPC_VERSION_2_0) != 0) {
        throw InvalidRequestFault();
    }
}

std::string GetMethodName(const JsonValue& message) {
    const JsonValue& method = RequireMember(message, json::METHOD_NAME);
    if (!method.IsString()) {
        throw InvalidRequestFault();
    }
    return method.GetString();
}

// Absent params count as an empty list, but params given as an object are refused here: named
// parameters must come as the single element of an array.
Parameters GetParameters(const JsonValue& message) {
    Parameters parameters;
    const JsonValue* params = FindMember(message, json::PARAMS_NAME);
    if (params == nullptr) {
        return parameters;
    }
    if (!params->IsArray()) {
        throw InvalidRequestFault();
    }
    // No method takes more than one, so two are enough for the dispatcher to
    // refuse the list with the request's id; the rest of a huge list is never
    // converted.
    for (const JsonValue& element : params->GetArray()) {
        // For [1, 2, 3] the list ends up as 1 and 2, and NamedParameters then refuses it because
        // its size is not 1.
        if (parameters.size() == 2) break;
        parameters.push_back(ToValue(element));
    }
    return parameters;
}

// Keeps the id's kind so that it can be echoed: 7 becomes a 32-bit integer, 5000000000 a 64-bit
// one. Fractions, booleans, arrays, objects and integers beyond the signed 64-bit range are
// refused.
Value ToId(const JsonValue& id) {
    if (id.IsString()) {
        return Value(id.GetString());
    }
    if (id.IsInt()) {
        return Value(id.GetInt());
    }
    if (id.IsInt64()) {
        return Value::FromInteger64(id.GetInt64());
    }
    if (id.IsNull()) {
        return Value();
    }
    throw InvalidRequestFault();
}

// A missing id becomes false, the mark of a notification. As ToId refuses booleans, a client
// sending "id": false cannot produce that mark, and an explicit null stays distinct from a missing
// id.
Value GetId(const JsonValue& message) {
    const JsonValue* id = FindMember(message, json::ID_NAME);
    return id == nullptr ? Value(false) : ToId(*id);
}

Value ToString(const JsonValue& json) {
    std::string bytes(json.GetString(), json.GetStringLength());
    if (bytes.find('\0') != std::string::npos) {
        return Value::FromBinary(std::move(bytes));
    }
    return Value(std::move(bytes));
}

// Tries the narrowest type first, since a number that fits an int also passes IsInt64. So 5 is
// 32-bit, 3000000000 is 64-bit, and 9223372036854775808, one past the signed 64-bit maximum,
// becomes a double and may lose precision.
Value ToNumber(const JsonValue& json) {
    if (json.IsInt()) {
        return Value(json.GetInt());
    }
    if (json.IsInt64()) {
        return Value::FromInteger64(json.GetInt64());
    }
    return Value::FromDouble(json.GetDouble());
}

Value ToStruct(const JsonValue& json) {
    ValueMap members;
    for (const auto& member : json.GetObject()) {
        // emplace keeps the first of repeated names.
        members.emplace(std::string(member.name.GetString(), member.name.GetStringLength()), ToValue(member.value));
    }
    return Value(std::move(members));
}

Value ToArray(const JsonValue& json) {
    std::vector<Value> elements;
    elements.reserve(json.Size());
    for (const JsonValue& element : json.GetArray()) {
        elements.push_back(ToValue(element));
    }
    return Value(std::move(elements));
}

// Calls itself through ToStruct and ToArray, one level for each nested container, so kMaxDepth
// also bounds the stack used here.
Value ToValue(const JsonValue& json) {
    switch (json.GetType()) {
        case rapidjson::kNullType:
            return Value();
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return Value(json.GetBool());
        case rapidjson::kObjectType:
            return ToStruct(json);
        case rapidjson::kArrayType:
            return ToArray(json);
        case rapidjson::kStringType:
            return ToString(json);
        case rapidjson::kNumberType:
            return ToNumber(json);
    }
    throw InternalErrorFault();
}

// Takes the id by value so that it can be moved into the response. The code must be an integer
// that fits an int; a code such as 1.5 or "5" makes the response invalid.
Response ReadFault(const JsonValue& error, Value id) {
    if (!error.IsObject()) {
        throw InvalidRequestFault();
    }
    const JsonValue& code = RequireMember(error, json::ERROR_CODE_NAME);
    const JsonValue& message = RequireMember(error, json::ERROR_MESSAGE_NAME);
    if (!code.IsInt() || !message.IsString()) {
        throw InvalidRequestFault();
    }
    return Response(code.GetInt(), std::string(message.GetString(), message.GetStringLength()), std::move(id));
}

}  // namespace

JsonReader::JsonReader(const std::string& text) {
    rapidjson::ParseResult result;
    bool numberTooBig = false;
    // Populate takes the finished root value off the document's stack only when this returns true,
    // so a failed parse must return false. The result and the flag are captured by reference
    // because the handler is gone once the lambda returns.
    auto parse = [&text, &result, &numberTooBig](rapidjson::Document& document) {
        DepthLimitedHandler handler(document, kMaxDepth);
        rapidjson::StringStream stream(text.c_str());
        rapidjson::Reader reader;
        result = reader.Parse(stream, handler);
        numberTooBig = handler.NumberTooBig();
        return !result.IsError();
    };
    m_document.Populate(parse);
    // Must come before the general check: a stop by the handler reaches the parser as a mere
    // termination error, and this gives the more exact code.
    if (numberTooBig) {
        throw ParseErrorFault(rapidjson::kParseErrorNumberTooBig);
    }
    if (result.IsError()) {
        throw ParseErrorFault(result.Code());
    }
}

Request JsonReader::GetRequest() const {
    if (!m_document.IsObject()) {
        throw InvalidRequestFault();
    }
    ValidateJsonrpcVersion(m_document);
    std::string methodName = GetMethodName(m_document);
    Parameters parameters = GetParameters(m_document);
    return Request(std::move(methodName), std::move(parameters), GetId(m_document));
}

Response JsonReader::GetResponse() const {
    if (!m_document.IsObject()) {
        throw InvalidRequestFault();
    }
    ValidateJsonrpcVersion(m_document);
    // Unlike a request, a response must have an id, though it may be null.
    Value id = ToId(RequireMember(m_document, json::ID_NAME));
    const JsonValue* result = FindMember(m_document, json::RESULT_NAME);
    const JsonValue* error = FindMember(m_document, json::ERROR_NAME);
    // True when both are present or both are absent; exactly one is required. A "result": null
    // counts as present.
    if ((result == nullptr) == (error == nullptr)) {
        throw InvalidRequestFault();
    }
    if (error != nullptr) {
        return ReadFault(*error, std::move(id));
    }
    return Response(ToValue(*result), std::move(id));
}

Value JsonReader::GetValue() const { return ToValue(m_document); }

}  // namespace jsonrpc
