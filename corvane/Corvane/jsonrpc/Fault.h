#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace jsonrpc {

// An error that goes back to the client as a JSON-RPC error response.
class Fault : public std::exception {
public:
    Fault(std::string message, std::int32_t code);

    const char* what() const noexcept override;
    std::int32_t GetCode() const { return m_code; }

private:
    std::string m_message;
    std::int32_t m_code;
};

class PreDefinedFault : public Fault {
protected:
    using Fault::Fault;
};

class ParseErrorFault : public PreDefinedFault {
public:
    explicit ParseErrorFault(int parseErrorCode);
};

class InvalidRequestFault : public PreDefinedFault {
public:
    InvalidRequestFault();
};

class MethodNotFoundFault : public PreDefinedFault {
public:
    explicit MethodNotFoundFault(const std::string& methodName);
};

class InvalidParametersFault : public PreDefinedFault {
public:
    InvalidParametersFault();
};

class InternalErrorFault : public PreDefinedFault {
public:
    InternalErrorFault();
};

}  // namespace jsonrpc
