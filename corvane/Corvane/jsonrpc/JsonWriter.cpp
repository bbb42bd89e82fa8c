/*
 * Streams a JSON-RPC message into a shared JsonFormattedData as its methods are called, without
 * building a tree first. The caller keeps the order: a Start method, then the content, then the
 * matching End method, and one message per writer. WriteVersion opens the outer object for all
 * three message kinds, and their End methods close it. Names and texts from outside pass through
 * PutValidUtf8 before they reach rapidjson. The empty methods are steps of the Writer interface
 * for which JSON needs no text of its own.
 */
#include "jsonrpc/JsonWriter.h"

#include <ctime>

#include "jsonrpc/JsonNames.h"
#include "jsonrpc/Utf8.h"
#include "jsonrpc/Value.h"

namespace jsonrpc {

namespace {
constexpr std::size_t kDateTimeBufferSize = 128;

// Every text leaves as valid UTF-8, whatever bytes a peer or a client sent;
// one that is valid already is written as it is.
template <typename Put>
void PutValidUtf8(const char* text, std::size_t size, Put put) {
    if (IsValidUtf8(text, size)) {
        put(text, static_cast<rapidjson::SizeType>(size));
        return;
    }
    // The repaired copy must outlive the call to put, which receives only a pointer into it.
    const std::string valid = ValidUtf8(text, size);
    put(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}
}  // namespace

JsonWriter::JsonWriter() : m_data(std::make_shared<JsonFormattedData>()) {}

// Shares the live buffer, not a copy: the text outlives the writer, but is complete only after the
// End call.
std::shared_ptr<FormattedData> JsonWriter::GetData() { return m_data; }

void JsonWriter::StartDocument() {}

void JsonWriter::EndDocument() {}

// Leaves the params array open, so each value written before EndRequest becomes one parameter.
void JsonWriter::StartRequest(const std::string& name, const Value& id) {
    WriteVersion();
    m_data->m_writer.Key(json::METHOD_NAME);
    Write(name);
    WriteId(id);
    m_data->m_writer.Key(json::PARAMS_NAME);
    m_data->m_writer.StartArray();
}

// Closes in reverse order: the params array first, then the object opened by WriteVersion.
void JsonWriter::EndRequest() {
    m_data->m_writer.EndArray();
    m_data->m_writer.EndObject();
}

void JsonWriter::StartParameter() {}

void JsonWriter::EndParameter() {}

// Ends on the result key, so exactly one value must follow before EndResponse.
void JsonWriter::StartResponse(const Value& id) {
    WriteVersion();
    WriteId(id);
    m_data->m_writer.Key(json::RESULT_NAME);
}

void JsonWriter::EndResponse() { m_data->m_writer.EndObject(); }

// Writes no result key, as a message carries either a result or an error; WriteFault adds the
// error member next.
void JsonWriter::StartFaultResponse(const Value& id) {
    WriteVersion();
    WriteId(id);
}

void JsonWriter::EndFaultResponse() { m_data->m_writer.EndObject(); }

void JsonWriter::WriteFault(int code, const std::string& message) {
    m_data->m_writer.Key(json::ERROR_NAME);
    m_data->m_writer.StartObject();
    m_data->m_writer.Key(json::ERROR_CODE_NAME);
    m_data->m_writer.Int(code);
    m_data->m_writer.Key(json::ERROR_MESSAGE_NAME);
    Write(message);
    m_data->m_writer.EndObject();
}

void JsonWriter::StartArray() { m_data->m_writer.StartArray(); }

void JsonWriter::EndArray() { m_data->m_writer.EndArray(); }

void JsonWriter::StartStruct() { m_data->m_writer.StartObject(); }

void JsonWriter::EndStruct() { m_data->m_writer.EndObject(); }

// Writes only the key; the caller must write exactly one value after it.
void JsonWriter::StartStructElement(const std::string& name) {
    PutValidUtf8(name.data(), name.size(),
                 [this](const char* text, rapidjson::SizeType size) { m_data->m_writer.Key(text, size); });
}

void JsonWriter::EndStructElement() {}

// JSON has no binary type, so bytes go out as a string and, like other text, are made valid UTF-8
// first.
void JsonWriter::WriteBinary(const char* data, std::size_t size) { WriteText(data, size); }

void JsonWriter::WriteNull() { m_data->m_writer.Null(); }

void JsonWriter::Write(bool value) { m_data->m_writer.Bool(value); }

// The value must be finite, because rapidjson's writer by default puts out no number for NaN or
// infinity.
void JsonWriter::Write(double value) { m_data->m_writer.Double(value); }

void JsonWriter::Write(int value) { m_data->m_writer.Int(value); }

void JsonWriter::Write(long long value) { m_data->m_writer.Int64(value); }

void JsonWriter::Write(const std::string& value) { WriteText(value.data(), value.size()); }

// Gives eight date digits, a T and hh:mm:ss, 17 characters for a four-digit year and far below the
// buffer size. The fields are written as they stand, with no time zone conversion.
void JsonWriter::Write(const std::tm& value) {
    char text[kDateTimeBufferSize];
    const std::size_t size = std::strftime(text, sizeof text, json::DATE_TIME_FORMAT, &value);
    WriteText(text, size);
}

void JsonWriter::WriteVersion() {
    m_data->m_writer.StartObject();
    m_data->m_writer.Key(json::JSONRPC_NAME);
    m_data->m_writer.String(json::JSONRPC_VERSION_2_0);
}

// Ids of any other kind are left out of the document.
void JsonWriter::WriteId(const Value& id) {
    // The false that marks a notification is BOOLEAN and so falls to the default, leaving no id
    // member, just as GetId in the reader expects. A null id is written as null.
    switch (id.GetType()) {
        case Value::Type::INTEGER_32:
        case Value::Type::INTEGER_64:
        case Value::Type::NIL:
        case Value::Type::STRING:
            m_data->m_writer.Key(json::ID_NAME);
            id.Write(*this);
            break;
        default:
            break;
    }
}

void JsonWriter::WriteText(const char* text, std::size_t size) {
    PutValidUtf8(text, size,
                 [this](const char* valid, rapidjson::SizeType length) { m_data->m_writer.String(valid, length); });
}

}  // namespace jsonrpc
