/*
 * Declares the writer that turns a sequence of calls into JSON-RPC text. Calls that frame a
 * message enclose the calls that write values, and all of them append to the one m_data.
 */
#pragma once

#include <memory>

#include "jsonrpc/JsonFormattedData.h"
#include "jsonrpc/Writer.h"

namespace jsonrpc {

class JsonWriter : public Writer {
public:
    JsonWriter();

    std::shared_ptr<FormattedData> GetData() override;

    void StartDocument() override;
    void EndDocument() override;
    // The request, response and fault pairs each produce one whole JSON object; use one pair per
    // writer.
    void StartRequest(const std::string& name, const Value& id) override;
    void EndRequest() override;
    void StartParameter() override;
    void EndParameter() override;
    void StartResponse(const Value& id) override;
    void EndResponse() override;
    void StartFaultResponse(const Value& id) override;
    void EndFaultResponse() override;
    // Belongs between StartFaultResponse and EndFaultResponse, since it writes a member of the
    // object they open and close.
    void WriteFault(int code, const std::string& message) override;

    void StartArray() override;
    void EndArray() override;
    void StartStruct() override;
    void EndStruct() override;
    void StartStructElement(const std::string& name) override;
    void EndStructElement() override;
    void WriteBinary(const char* data, std::size_t size) override;
    void WriteNull() override;
    void Write(bool value) override;
    void Write(double value) override;
    void Write(int value) override;
    void Write(long long value) override;
    void Write(const std::string& value) override;
    void Write(const std::tm& value) override;

private:
    // Also opens the message object, so it must run before WriteId or any other key.
    void WriteVersion();
    void WriteId(const Value& id);
    void WriteText(const char* text, std::size_t size);

    // Shared with whoever called GetData, so the text can outlive this writer.
    std::shared_ptr<JsonFormattedData> m_data;
};

}  // namespace jsonrpc
