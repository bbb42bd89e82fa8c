#pragma once

#include <cstddef>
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

// A response longer than the server may hand on, replaced by this fault
// (code -32000, of the range JSON-RPC leaves to servers) with the request's id.
class ResponseTooLargeFault : public Fault {
public:
    ResponseTooLargeFault(std::size_t size, std::size_t limit, const std::string& limitName);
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
