#pragma once

#include "TcpEnd.h"

namespace sockettable {

// Whether `end`'s address is one of this machine's own: a loopback address
// or an address of one of its interfaces. A connection from such an
// address comes from a socket of this machine.
bool IsAddressOfThisMachine(const TcpEnd& end);

}  // namespace sockettable
