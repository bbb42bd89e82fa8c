/*
 * Runs a small certificate authority from a directory, with one root for RSA and one for SM2, each
 * in its own subdirectory as root.cer, root.key and crl.der. initialise has to come first: issue
 * and revoke read these files afresh on every call and fail when they are missing. Revoking loads
 * the CRL, adds an entry and has writeCrl sign a new list that replaces the file. validity and
 * revocationStatus answer 0 for good, 1 for not established and 2 for revoked.
 */
#include "crypto/LocalCa.h"

#include <openssl/bn.h>
#include <openssl/rand.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "crypto/Signer.h"
#include "common/Files.h"

namespace pellix {

namespace {

constexpr long kDay = 24L * 3600L;
constexpr long kCrlLifetime = 365 * kDay;
constexpr int kRootYears = 20;

const char* algDir(KeyAlg alg) { return alg == KeyAlg::Rsa ? "rsa" : "sm2"; }

std::string derOf(const X509_CRL* crl) {
    unsigned char* buf = nullptr;
    const int len = i2d_X509_CRL(crl, &buf);
    if (len <= 0) throw Failure(text::kInternal);
    OsslBuf owner(buf);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
}

void check(int ok) {
    if (ok != 1) throw Failure(text::kInternal);
}

void setRandomSerial(X509* x509) {
    BnPtr bn(BN_new());
    // 127 bits with the top one set give a positive number of exactly 16 bytes, whose first byte
    // lies between 0x40 and 0x7F, so DER needs no leading zero byte.
    check(bn ? BN_rand(bn.get(), 127, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) : 0);
    Asn1IntPtr serial(BN_to_ASN1_INTEGER(bn.get(), nullptr));
    check(serial ? X509_set_serialNumber(x509, serial.get()) : 0);
}

void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (ext == nullptr) throw Failure(text::kInternal);
    const int ok = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so the extension is freed before the result is checked;
    // otherwise a throw would leak it.
    X509_EXTENSION_free(ext);
    check(ok);
}

void setTime(ASN1_TIME* field, std::time_t when) { check(ASN1_TIME_set(field, when) != nullptr); }

// Fills in what roots and issued certificates share. The caller still has to set the issuer, add
// extensions and only then sign, because the signature covers them.
X509Ptr newCertificate(EVP_PKEY* subjectKey, const CertTerms& terms) {
    X509Ptr cert(X509_new());
    if (!cert) throw Failure(text::kInternal);
    // X.509 counts versions from zero, so 2 means v3, which extensions require.
    check(X509_set_version(cert.get(), 2));
    setRandomSerial(cert.get());
    setTime(X509_getm_notBefore(cert.get()), terms.notBefore);
    setTime(X509_getm_notAfter(cert.get()), terms.notAfter);
    X509_NAME* name = X509_get_subject_name(cert.get());
    for (const NameEntry& entry : terms.subject) {
        // An attribute OpenSSL does not know is refused, not left out.
        if (X509_NAME_add_entry_by_txt(name, entry.first.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(entry.second.c_str()), -1, -1, 0) != 1)
            throw Failure(text::kBadParam);
    }
    check(X509_set_pubkey(cert.get(), subjectKey));
    return cert;
}

// The roots name the stand-in CA in full, so that every issuer field of an
// issued certificate has something to show.
CertTerms rootTerms(KeyAlg alg) {
    const std::string commonName = std::string("Pellix Local ") + (alg == KeyAlg::Rsa ? "RSA" : "SM2") + " Root";
    CertTerms terms = CertTerms::forCommonName(commonName, kRootYears);
    terms.subject = {{"C", "CN"},
                     {"ST", "Local"},
                     {"L", "Token Store"},
                     {"O", "Pellix Software Token"},
                     {"OU", "Local CA"},
                     {"CN", commonName},
                     {"emailAddress", "ca@pellix.invalid"}};
    return terms;
}

void signCertificate(X509* cert, EVP_PKEY* caKey) {
    MdCtxPtr md = signer::digestContext(caKey, true);
    // X509_sign_ctx returns the signature's length on success, so check, which wants exactly 1,
    // would not do.
    if (X509_sign_ctx(cert, md.get()) <= 0) throw Failure(text::kInternal);
}

bool crlSignedBy(X509_CRL* crl, EVP_PKEY* key) {
    unsigned char* tbs = nullptr;
    // The signed part is encoded again from the parsed CRL, and the signature is checked over
    // those bytes. An encoding failure counts as not signed.
    const int len = i2d_re_X509_CRL_tbs(crl, &tbs);
    if (len <= 0) return false;
    OsslBuf owner(tbs);
    const ASN1_BIT_STRING* sig = nullptr;
    X509_CRL_get0_signature(crl, &sig, nullptr);
    return signer::verifyMessage(
        key, std::string(reinterpret_cast<char*>(tbs), static_cast<size_t>(len)),
        std::string(reinterpret_cast<const char*>(sig->data), static_cast<size_t>(sig->length)));
}

}  // namespace

CertTerms CertTerms::forCommonName(const std::string& commonName, int years) {
    const std::time_t now = std::time(nullptr);
    CertTerms terms;
    terms.subject = {{"CN", commonName}};
    // A minute back so that a freshly issued certificate is valid at once
    // on a clock that differs slightly.
    terms.notBefore = now - 60;
    // A year is 365 days without leap days, so 20 years come to 7300 days. Zero or a negative
    // count is taken as one year.
    terms.notAfter = now + (years > 0 ? years : 1) * 365 * kDay;
    return terms;
}

LocalCa::LocalCa(std::string dir) : dir_(std::move(dir)) {}

std::string LocalCa::path(KeyAlg alg, const char* file) const { return dir_ + "/" + algDir(alg) + "/" + file; }

bool LocalCa::exists() const {
    return files::read(path(KeyAlg::Rsa, "root.cer")).has_value() &&
           files::read(path(KeyAlg::Sm2, "root.cer")).has_value();
}

// Can be run again: existing roots stay, while each run writes a new CRL that carries over the
// entries of the one it loaded and starts another 365-day lifetime.
void LocalCa::initialise() {
    for (KeyAlg alg : {KeyAlg::Rsa, KeyAlg::Sm2}) {
        files::makeDirs(dir_ + "/" + algDir(alg));
        if (!files::read(path(alg, "root.cer"))) createRoot(alg);
        const auto crl = files::read(path(alg, "crl.der"));
        X509CrlPtr previous = crl ? loadCrl(alg) : nullptr;
        writeCrl(alg, previous.get());
    }
}

void LocalCa::createRoot(KeyAlg alg) const {
    PkeyPtr key = key::generate(alg);
    X509Ptr cert = newCertificate(key.get(), rootTerms(alg));
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())));
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must precede the authority key identifier: the certificate is its own issuer here, and
    // keyid:always copies the identifier out of the issuer.
    addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    signCertificate(cert.get(), key.get());
    // The key first: a root without its key would be useless.
    files::writeAtomic(path(alg, "root.key"), key::toPkcs8Pem(key.get()));
    files::writeAtomic(path(alg, "root.cer"), Certificate(std::move(cert)).der());
}

Certificate LocalCa::root(KeyAlg alg) const {
    const auto der = files::read(path(alg, "root.cer"));
    if (!der) throw Failure(text::kNoCert);
    return Certificate::fromDer(*der);
}

PkeyPtr LocalCa::rootKey(KeyAlg alg) const {
    const auto pem = files::read(path(alg, "root.key"));
    if (!pem) throw Failure(text::kNoCert);
    return key::fromPem(*pem);
}

Certificate LocalCa::issue(KeyAlg alg, EVP_PKEY* subjectKey, const std::string& commonName, int years,
                           CertUsage usage) const {
    return issue(alg, subjectKey, CertTerms::forCommonName(commonName, years), usage);
}

Certificate LocalCa::issue(KeyAlg alg, EVP_PKEY* subjectKey, const CertTerms& terms, CertUsage usage) const {
    if (terms.subject.empty() || terms.notAfter <= terms.notBefore) throw Failure(text::kBadParam);
    const Certificate issuer = root(alg);
    PkeyPtr caKey = rootKey(alg);
    X509Ptr cert = newCertificate(subjectKey, terms);
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer.get())));
    X509V3_CTX ctx;
    // The authority key identifier is taken from the issuer given here and the subject key
    // identifier from the new certificate. issuerOf later follows that link.
    X509V3_set_ctx(&ctx, issuer.get(), cert.get(), nullptr, nullptr, 0);
    addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
    // Encryption certificates get the encipherment and key agreement bits, every other usage the
    // signing bits. The extended usages below go to personal signing alone.
    addExtension(cert.get(), &ctx, NID_key_usage,
                 usage != CertUsage::Encryption ? "critical,digitalSignature,nonRepudiation"
                                                : "critical,keyEncipherment,dataEncipherment,"
                                                  "keyAgreement");
    if (usage == CertUsage::PersonalSigning)
        addExtension(cert.get(), &ctx, NID_ext_key_usage, "clientAuth,emailProtection");
    addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    signCertificate(cert.get(), caKey.get());
    return Certificate(std::move(cert));
}

X509CrlPtr LocalCa::loadCrl(KeyAlg alg) const {
    const auto der = files::read(path(alg, "crl.der"));
    if (!der) return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(der->data());
    return X509CrlPtr(d2i_X509_CRL(nullptr, &p, static_cast<long>(der->size())));
}

// Issues a fresh CRL that keeps the entries of the previous one.
void LocalCa::writeCrl(KeyAlg alg, const X509_CRL* previous) const {
    const Certificate issuer = root(alg);
    PkeyPtr caKey = rootKey(alg);
    X509CrlPtr crl(X509_CRL_new());
    if (!crl) throw Failure(text::kInternal);
    check(X509_CRL_set_version(crl.get(), 1));
    check(X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.get())));
    Asn1TimePtr now(X509_gmtime_adj(nullptr, 0));
    Asn1TimePtr next(X509_gmtime_adj(nullptr, kCrlLifetime));
    check(now && next ? X509_CRL_set1_lastUpdate(crl.get(), now.get()) : 0);
    check(X509_CRL_set1_nextUpdate(crl.get(), next.get()));
    STACK_OF(X509_REVOKED)* entries = previous ? X509_CRL_get_REVOKED(const_cast<X509_CRL*>(previous)) : nullptr;
    // Without a previous CRL the stack is null, its count is -1 and the loop does not run.
    for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
        // Entries are duplicated because the previous CRL goes on owning its own;
        // X509_CRL_add0_revoked then takes the copy over.
        X509RevokedPtr copy(X509_REVOKED_dup(sk_X509_REVOKED_value(entries, i)));
        check(copy ? X509_CRL_add0_revoked(crl.get(), copy.get()) : 0);
        copy.release();
    }
    // Sorting and signing come last, since a change to the entries after that would break the
    // signature.
    check(X509_CRL_sort(crl.get()));
    MdCtxPtr md = signer::digestContext(caKey.get(), true);
    if (X509_CRL_sign_ctx(crl.get(), md.get()) <= 0) throw Failure(text::kInternal);
    files::writeAtomic(path(alg, "crl.der"), derOf(crl.get()));
}

void LocalCa::revoke(const Certificate& cert) const {
    const KeyAlg alg = cert.isSm2() ? KeyAlg::Sm2 : KeyAlg::Rsa;
    X509CrlPtr crl = loadCrl(alg);
    if (!crl) throw Failure(text::kNoFile);
    X509RevokedPtr entry(X509_REVOKED_new());
    Asn1TimePtr now(X509_gmtime_adj(nullptr, 0));
    check(entry && now ? X509_REVOKED_set_serialNumber(entry.get(),
                                                       const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(cert.get())))
                       : 0);
    check(X509_REVOKED_set_revocationDate(entry.get(), now.get()));
    check(X509_CRL_add0_revoked(crl.get(), entry.get()));
    entry.release();
    // The loaded CRL serves only as the list of entries; writeCrl copies them, the new one
    // included, into a fresh signed CRL.
    writeCrl(alg, crl.get());
}

int LocalCa::revocationStatus(const Certificate& cert, const Certificate& root, std::time_t now) const {
    const KeyAlg alg = root.isSm2() ? KeyAlg::Sm2 : KeyAlg::Rsa;
    const auto ours = files::read(path(alg, "root.cer"));
    // The CRL on disk speaks only for this CA's own root, so any other root, compared byte by
    // byte, leaves the status open.
    if (!ours || *ours != root.der()) return 1;
    X509CrlPtr crl = loadCrl(alg);
    if (!crl || !crlSignedBy(crl.get(), root.publicKey())) return 1;
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl.get());
    // X509_cmp_time returns 0 on error and a negative value when the time is not after now, so
    // both an unreadable date and an expired CRL end here.
    if (next == nullptr || X509_cmp_time(next, &now) <= 0) return 1;
    X509_REVOKED* entry = nullptr;
    const int found =
        X509_CRL_get0_by_serial(crl.get(), &entry, const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(cert.get())));
    // The lookup returns 2 for an entry marked as removed from the CRL, so only 1 counts as
    // revoked.
    return found == 1 ? 2 : 0;
}

int LocalCa::validity(const Certificate& cert, const Certificate& root, std::time_t now) const {
    if (!cert.withinValidity(now) || !root.withinValidity(now) || !cert.signedBy(root)) return 1;
    return revocationStatus(cert, root, now);
}

std::optional<Certificate> LocalCa::issuerOf(const Certificate& cert) const {
    const std::string keyId = cert.authorityKeyId();
    // An absent identifier must stop here, since it would equal that of a root that has none.
    if (keyId.empty()) return std::nullopt;
    for (KeyAlg alg : {KeyAlg::Rsa, KeyAlg::Sm2}) {
        const auto der = files::read(path(alg, "root.cer"));
        if (!der) continue;
        Certificate candidate = Certificate::fromDer(*der);
        if (candidate.subjectKeyId() == keyId) return candidate;
    }
    return std::nullopt;
}

}  // namespace pellix
