#pragma once

#include "jsonrpc/Request.h"
#include "jsonrpc/Response.h"
#include "jsonrpc/Value.h"

namespace jsonrpc {

// Reads one parsed message of a wire format.
class Reader {
public:
    virtual ~Reader() = default;
    virtual Request GetRequest() const = 0;
    virtual Response GetResponse() const = 0;
    virtual Value GetValue() const = 0;
};

}  // namespace jsonrpc
