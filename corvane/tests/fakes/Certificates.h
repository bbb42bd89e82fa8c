#pragma once

#include <string>

#include "Handles.h"

namespace fakes {

// The certificate that Base64 DER text holds; null when it holds none.
X509Ptr ParseCertificate(const std::string& base64Der);

// The UTF-8 text of the first `nid` entry of `name`; "" without one.
std::string NameEntryText(const X509_NAME* name, int nid);

}  // namespace fakes
