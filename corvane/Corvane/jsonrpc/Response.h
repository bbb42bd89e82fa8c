#pragma once

#include <cstdint>
#include <string>

#include "jsonrpc/Value.h"

namespace jsonrpc {

class Writer;

// A result or a fault, with the id of the request it answers.
class Response {
public:
    Response(Value result, Value id);
    Response(std::int32_t faultCode, std::string faultString, Value id);

    void Write(Writer& writer) const;

    bool IsFault() const { return m_isFault; }
    const Value& GetResult() const { return m_result; }
    std::int32_t GetFaultCode() const { return m_faultCode; }
    const std::string& GetFaultString() const { return m_faultString; }
    const Value& GetId() const { return m_id; }

private:
    Value m_result;
    bool m_isFault;
    std::int32_t m_faultCode;
    std::string m_faultString;
    Value m_id;
};

}  // namespace jsonrpc
