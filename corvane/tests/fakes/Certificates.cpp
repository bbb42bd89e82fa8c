/*
 * Reads OpenSSL certificates out of Base64 DER text and picks single entries out of their names as
 * UTF-8.
 */
#include "Certificates.h"

#include "SignatureCheck.h"

namespace fakes {

X509Ptr ParseCertificate(const std::string& base64Der) {
    const std::string der = FromBase64(base64Der);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

std::string NameEntryText(const X509_NAME* name, int nid) {
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0) return {};
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    // Takes over the buffer before the length is checked, so that both the failing and the normal
    // return free it.
    const OsslBuf owned(utf8);
    if (len < 0) return {};
    return std::string(reinterpret_cast<const char*>(owned.get()), static_cast<size_t>(len));
}

}  // namespace fakes
