#pragma once

#include <cstddef>
#include <string>

namespace jsonrpc {

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, one for
// each maximal ill-formed subpart. A text frame must be valid UTF-8, and
// peers and clients may send any bytes (a platform message in a legacy
// encoding, a binary request).
std::string ValidUtf8(const char* text, std::size_t size);

// Whether `text` is valid UTF-8 already, so that it needs no copy.
bool IsValidUtf8(const char* text, std::size_t size);

}  // namespace jsonrpc
