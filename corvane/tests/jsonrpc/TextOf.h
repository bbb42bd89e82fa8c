#pragma once

#include <string>

#include "jsonrpc/FormattedData.h"
#include "jsonrpc/Value.h"

// The whole text of a buffer, NUL bytes included.
std::string TextOf(const jsonrpc::FormattedData& data);

// A value as the JSON writer puts it out.
std::string TextOf(const jsonrpc::Value& value);
