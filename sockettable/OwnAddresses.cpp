#include "OwnAddresses.h"

#include <memory>

#include <ifaddrs.h>

namespace sockettable {

namespace {

struct FreeInterfaceAddresses {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};
using InterfaceAddresses = std::unique_ptr<ifaddrs, FreeInterfaceAddresses>;

bool same_address(const TcpEnd& a, const TcpEnd& b) { return a.family == b.family && a.address == b.address; }

}  // namespace

// Read each time: addresses come and go with the interfaces. When they
// cannot be read, every address counts as the machine's own.
bool IsAddressOfThisMachine(const TcpEnd& end) {
    if (IsLoopback(end)) return true;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return true;
    const InterfaceAddresses owned(list);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && same_address(TcpEndOf(entry->ifa_addr), end)) return true;
    }
    return false;
}

}  // namespace sockettable
