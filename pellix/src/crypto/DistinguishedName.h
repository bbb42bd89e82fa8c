#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Handles.h"

namespace pellix::dn {

// A subject text of comma-separated "A=v" pairs ("CN=Li Lei,OU=Sales,C=CN"),
// in the order written. Attribute names are OpenSSL's short or long names;
// spaces around names and values are dropped. Escapes, quotes, multi-valued
// RDNs ("+"), hex values ("#"), unknown names and empty values are refused
// ("无效的参数"):
// the text names one plain value per attribute or it is not taken.
X509NamePtr parse(const std::string& text);

// CN = commonName, then OU = unit when unit is not empty.
X509NamePtr commonName(const std::string& commonName, const std::string& unit = "");

// The name's attributes in order: short name (or dotted OID) and UTF-8 value.
std::vector<std::pair<std::string, std::string>> entries(const X509_NAME* name);

}  // namespace pellix::dn
