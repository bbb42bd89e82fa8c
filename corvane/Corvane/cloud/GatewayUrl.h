#pragma once

#include <string>

// The gateway's unlock-check address for a host name made of `hostPrefix`
// and `suffix`, its last label. Empty unless `suffix` is one DNS label
// (letters, digits and inner hyphens, at most 63) and the address built
// names exactly that host: no user, port or path slips in from either part.
std::string GatewayCheckUnlockUrl(const std::string& hostPrefix, const std::string& suffix);
