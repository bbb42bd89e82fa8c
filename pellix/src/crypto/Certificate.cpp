/*
 * Wraps one OpenSSL X509 and reads from it what the rest of the library needs: names, times,
 * serial, key ids and signature checks. fromDer and fromText both end in the constructor, which
 * refuses null, so the other methods use x509_ unchecked. The helpers above the class methods turn
 * ASN.1 values into plain strings and give an empty one for a value they cannot convert. OpenSSL's
 * get0 calls lend their result, whereas buffers it allocates are handed to an owner at once.
 */
#include "crypto/Certificate.h"

#include <cstdio>

#include <openssl/pem.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Base64.h"
#include "crypto/Key.h"
#include "crypto/Signer.h"

namespace pellix {

namespace {

// Lower case, unlike serialHex, whose digits BN_bn2hex writes in upper case; mind this when
// comparing the two kinds of text.
std::string toHex(const unsigned char* data, int len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < len; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

std::string entryText(const X509_NAME_ENTRY* entry) {
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (len < 0) return {};
    OsslBuf owner(utf8);
    // Copied by length, since the value may itself contain zero bytes.
    return std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
}

std::string attribute(const X509_NAME* name, int nid) {
    // Starting at -1 searches from the first entry, so of two OU attributes the one encoded first
    // is given.
    const int pos = X509_NAME_get_index_by_NID(name, nid, -1);
    return pos < 0 ? std::string() : entryText(X509_NAME_get_entry(name, pos));
}

// The short name, or the dotted number of an attribute without one.
std::string attributeName(const ASN1_OBJECT* object) {
    const int nid = OBJ_obj2nid(object);
    if (nid != NID_undef) return OBJ_nid2sn(nid);
    char dotted[128];
    // The last argument asks for the number form. The result is the length the full text needs,
    // even when it was cut to fit, which is why it is compared with the buffer's size.
    const int len = OBJ_obj2txt(dotted, sizeof dotted, object, 1);
    return len > 0 && static_cast<size_t>(len) < sizeof dotted ? dotted : "?";
}

// RFC 2253 order (last RDN first), values unescaped, joined by "," alone.
std::string renderName(const X509_NAME* name) {
    std::string out;
    // Entries encoded as C=CN, O=X, CN=Y come out as "CN=Y,O=X,C=CN".
    for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        if (!out.empty()) out += ',';
        out += attributeName(X509_NAME_ENTRY_get_object(entry));
        out += '=';
        out += entryText(entry);
    }
    return out;
}

// "YYYY-MM-DD HH:MM:SS+08:00" in local time with its offset.
std::string renderTime(const ASN1_TIME* time) {
    struct tm utc = {};
    if (ASN1_TIME_to_tm(time, &utc) != 1) return {};
    // timegm takes the fields as UTC; mktime would read them as local time and shift the result by
    // the offset.
    const std::time_t t = timegm(&utc);
    struct tm local = {};
    localtime_r(&t, &local);
    const long offset = local.tm_gmtoff;
    // The sign is printed apart, so the minutes are made positive first: an offset of -12600
    // seconds is 210 minutes and prints as "-03:30".
    const long mins = (offset < 0 ? -offset : offset) / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', mins / 60,
                  mins % 60);
    return buf;
}

std::string serialHex(const X509* x509) {
    BnPtr bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(x509), nullptr));
    char* hex = bn ? BN_bn2hex(bn.get()) : nullptr;
    if (hex == nullptr) return {};
    OsslBuf owner(reinterpret_cast<unsigned char*>(hex));
    return hex;
}

}  // namespace

Certificate::Certificate(X509Ptr x509) : x509_(std::move(x509)) {
    if (!x509_) throw Failure(text::kInternal);
}

Certificate Certificate::fromDer(const std::string& der) {
    // d2i_X509 advances the pointer it is given, so it gets a local one.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!x509) throw Failure(text::kBadParam);
    return Certificate(std::move(x509));
}

Certificate Certificate::fromText(const std::string& text) {
    // Text without a PEM header is taken as Base64 of the DER; line breaks in it do no harm
    // because the decoder skips them.
    if (text.find("-----BEGIN") != std::string::npos) {
        BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
        X509Ptr x509(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!x509) throw Failure(text::kBadParam);
        return Certificate(std::move(x509));
    }
    return fromDer(base64::decode(text));
}

std::string Certificate::der() const {
    // A null buf makes i2d_X509 allocate the buffer; otherwise it would write through the pointer.
    unsigned char* buf = nullptr;
    const int len = i2d_X509(x509_.get(), &buf);
    if (len <= 0) throw Failure(text::kInternal);
    OsslBuf owner(buf);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
}

std::string Certificate::base64() const { return base64::encode(der()); }

// The key is borrowed from the certificate: callers must not free it, nor use it once the
// certificate is gone.
EVP_PKEY* Certificate::publicKey() const {
    EVP_PKEY* key = X509_get0_pubkey(x509_.get());
    if (key == nullptr) throw Failure(text::kBadParam);
    return key;
}

bool Certificate::isSm2() const { return key::isSm2(X509_get0_pubkey(x509_.get())); }

bool Certificate::withinValidity(std::time_t now) const {
    // X509_cmp_time gives -1 for a time earlier than or equal to now, 1 for a later one and 0 on
    // error. The start second therefore counts as valid, the end second does not, and an
    // unreadable time fails either test.
    return X509_cmp_time(X509_get0_notBefore(x509_.get()), &now) < 0 &&
           X509_cmp_time(X509_get0_notAfter(x509_.get()), &now) > 0;
}

// Compares public parts, so a private key can be passed. The result can be negative for keys of
// different types, and a plain truth test would take that as a match.
bool Certificate::matchesKey(EVP_PKEY* key) const { return EVP_PKEY_eq(X509_get0_pubkey(x509_.get()), key) == 1; }

// Checks the signature alone: names, dates and the issuer's right to sign are left to the caller.
// For an SM2 issuer it also writes the id into this certificate's X509, although the method is
// const.
bool Certificate::signedBy(const Certificate& issuer) const {
    EVP_PKEY* key = issuer.publicKey();
    if (key::isSm2(key)) {
        // X509_verify computes Z only with an id set on the certificate.
        OctetPtr id(ASN1_OCTET_STRING_new());
        if (!id || ASN1_OCTET_STRING_set(id.get(), reinterpret_cast<const unsigned char*>(signer::kSm2Id),
                                         sizeof(signer::kSm2Id) - 1) != 1)
            throw Failure(text::kInternal);
        // set0 takes ownership of the id, hence the release.
        X509_set0_distinguishing_id(x509_.get(), id.release());
    }
    return X509_verify(x509_.get(), key) == 1;
}

std::string Certificate::authorityKeyId() const {
    AkidPtr akid(
        static_cast<AUTHORITY_KEYID*>(X509_get_ext_d2i(x509_.get(), NID_authority_key_identifier, nullptr, nullptr)));
    // The extension may be there without a key id, naming the issuer by name and serial instead.
    if (!akid || akid->keyid == nullptr) return {};
    return toHex(akid->keyid->data, akid->keyid->length);
}

std::string Certificate::subjectKeyId() const {
    const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(x509_.get());
    return ski == nullptr ? std::string() : toHex(ski->data, ski->length);
}

std::string Certificate::caIssuersUrl() const {
    AiaPtr aia(static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(x509_.get(), NID_info_access, nullptr, nullptr)));
    // Gives the first CA issuers entry that is a URI; entries for other methods, such as OCSP, are
    // passed over. Without the extension the loop does not start.
    for (int i = 0; aia && i < sk_ACCESS_DESCRIPTION_num(aia.get()); ++i) {
        const ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(aia.get(), i);
        if (OBJ_obj2nid(ad->method) == NID_ad_ca_issuers && ad->location->type == GEN_URI) {
            const ASN1_IA5STRING* uri = ad->location->d.uniformResourceIdentifier;
            return std::string(reinterpret_cast<const char*>(uri->data), static_cast<size_t>(uri->length));
        }
    }
    return {};
}

CertInfo Certificate::info(std::time_t now) const {
    const X509_NAME* subject = X509_get_subject_name(x509_.get());
    const X509_NAME* issuer = X509_get_issuer_name(x509_.get());
    CertInfo out;
    out.cn = attribute(subject, NID_commonName);
    out.userC = attribute(subject, NID_countryName);
    out.userO = attribute(subject, NID_organizationName);
    out.userOU = attribute(subject, NID_organizationalUnitName);
    out.userS = attribute(subject, NID_stateOrProvinceName);
    out.userEmail = attribute(subject, NID_pkcs9_emailAddress);
    // An attribute of the subject's name, not to be confused with the certificate's own serial
    // number, which goes into serial below.
    out.creditCode = attribute(subject, NID_serialNumber);
    out.userDN = renderName(subject);
    out.issuerCN = attribute(issuer, NID_commonName);
    out.issuerC = attribute(issuer, NID_countryName);
    out.issuerL = attribute(issuer, NID_localityName);
    out.issuerS = attribute(issuer, NID_stateOrProvinceName);
    out.issuerO = attribute(issuer, NID_organizationName);
    out.issuerOU = attribute(issuer, NID_organizationalUnitName);
    out.issuerE = attribute(issuer, NID_pkcs9_emailAddress);
    out.issuerDN = renderName(issuer);
    out.serial = serialHex(x509_.get());
    out.startTime = renderTime(X509_get0_notBefore(x509_.get()));
    out.endTime = renderTime(X509_get0_notAfter(x509_.get()));
    out.certType = isSm2() ? "SM2" : "RSA";
    // Looks at the end date only, so a certificate that is not yet valid is not marked expired. An
    // unreadable end date compares as 0 and counts as expired, in line with withinValidity.
    out.expired = X509_cmp_time(X509_get0_notAfter(x509_.get()), &now) <= 0;
    return out;
}

}  // namespace pellix
