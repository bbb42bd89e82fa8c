/*
 * Defines the calls by which a response is put out piece by piece, whatever the format.
 * Response::Write opens the document, then the response or fault with its id, writes the body and
 * closes both in reverse; arrays and structs nest inside in the same paired way.
 */
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>

#include "jsonrpc/FormattedData.h"

namespace jsonrpc {

class Value;

// Puts requests, responses and values out in one wire format.
class Writer {
public:
    virtual ~Writer() = default;

    // Must also work on a writer that was given nothing: Server takes the empty text for a
    // notification from one.
    virtual std::shared_ptr<FormattedData> GetData() = 0;

    virtual void StartDocument() = 0;
    virtual void EndDocument() = 0;
    virtual void StartRequest(const std::string& name, const Value& id) = 0;
    virtual void EndRequest() = 0;
    virtual void StartParameter() = 0;
    virtual void EndParameter() = 0;
    virtual void StartResponse(const Value& id) = 0;
    virtual void EndResponse() = 0;
    virtual void StartFaultResponse(const Value& id) = 0;
    virtual void EndFaultResponse() = 0;
    virtual void WriteFault(int code, const std::string& message) = 0;

    virtual void StartArray() = 0;
    virtual void EndArray() = 0;
    virtual void StartStruct() = 0;
    virtual void EndStruct() = 0;
    virtual void StartStructElement(const std::string& name) = 0;
    virtual void EndStructElement() = 0;
    virtual void WriteBinary(const char* data, std::size_t size) = 0;
    virtual void WriteNull() = 0;
    // A string literal would land here rather than in the std::string overload.
    virtual void Write(bool value) = 0;
    virtual void Write(double value) = 0;
    virtual void Write(int value) = 0;
    virtual void Write(long long value) = 0;
    virtual void Write(const std::string& value) = 0;
    virtual void Write(const std::tm& value) = 0;
};

}  // namespace jsonrpc
