/*
 * Builds P-256 keys and X.509 certificates in memory and writes them out as PEM for servers and
 * clients under test. A TestCa signs its own certificate, or has it signed by the CA that
 * subordinate() was called on. issue() makes a key, gets its certificate from certify() and writes
 * both files. Every certificate starts in newCert(), then receives its issuer name and extensions,
 * and is signed last, because the signature covers all of it. OpenSSL failures tested through
 * check() become exceptions.
 */
#include "TestCa.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace fakes {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

EvpPkeyPtr newKey() {
    EvpPkeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The context tells OpenSSL whose keys to use: "hash" is computed from cert's public key, which
// must be set by then, and "keyid" is copied from issuer's subject key identifier.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

long nextSerial() {
    // Shared by all CAs in the process, so no two certificates get the same number; the first is
    // 101.
    static std::atomic<long> serial{100};
    return ++serial;
}

X509Ptr newCert(const std::string& commonName, EVP_PKEY* key, long serial, Validity validity = {}) {
    X509Ptr cert(X509_new());
    check(cert != nullptr, "certificate");
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Both ends are offsets in seconds from now. The defaults run from an hour ago to seven days
    // ahead, and a test can pass a negative notAfter for an expired certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), validity.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity.notAfter);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    return cert;
}

void sign(X509* cert, EVP_PKEY* key) { check(X509_sign(cert, key, EVP_sha256()) > 0, "signature"); }

FilePtr openForWrite(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "wb"));
    check(f != nullptr, "cannot write a PEM file");
    return f;
}

void writeCert(const std::string& path, X509* cert) {
    check(PEM_write_X509(openForWrite(path).get(), cert) == 1, "writing a certificate");
}

void writeKey(const std::string& path, EVP_PKEY* key) {
    check(PEM_write_PrivateKey(openForWrite(path).get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing a key");
}

// {"a.test", "b.test"} becomes "DNS:a.test,DNS:b.test".
std::string sanList(const std::vector<std::string>& dnsNames) {
    std::string out;
    for (const auto& n : dnsNames) out += (out.empty() ? "DNS:" : ",DNS:") + n;
    return out;
}

}  // namespace

std::string pemOf(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM text");
    char* data = nullptr;
    // data points into the BIO's own memory, so the text is copied before bio is released.
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

TestCa::TestCa(const std::string& dir, const std::string& name) : TestCa(dir, name, nullptr) {}

// m_key is declared before m_cert and so exists when newCert() needs it. A null issuer makes the
// certificate self-signed. The file name comes from name alone, so two CAs with the same name in
// one directory write to the same file.
TestCa::TestCa(const std::string& dir, const std::string& name, const TestCa* issuer)
    : m_dir(dir),
      m_key(newKey()),
      m_cert(newCert(name, m_key.get(), nextSerial())),
      m_caFile(dir + "/" + name + "-ca.pem") {
    X509* signer = issuer ? issuer->m_cert.get() : m_cert.get();
    X509_set_issuer_name(m_cert.get(), X509_get_subject_name(signer));
    addExtension(m_cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(m_cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(m_cert.get(), signer, NID_subject_key_identifier, "hash");
    sign(m_cert.get(), issuer ? issuer->m_key.get() : m_key.get());
    writeCert(m_caFile, m_cert.get());
}

std::string TestCa::certPem() const { return pemOf(m_cert.get()); }

TestCa TestCa::subordinate(const std::string& name) const { return TestCa(m_dir, name, this); }

ServerCert TestCa::issue(const std::string& stem, const std::vector<std::string>& dnsNames) const {
    EvpPkeyPtr key = newKey();
    ServerCert out{m_dir + "/" + stem + ".crt", m_dir + "/" + stem + ".key"};
    std::ofstream file(out.certFile, std::ios::binary);
    file << certify(key.get(), dnsNames);
    // Flushing here brings out a write error that would otherwise stay hidden in the stream's
    // buffer.
    check(file.flush().good(), "writing a certificate");
    writeKey(out.keyFile, key.get());
    return out;
}

std::string TestCa::certify(EVP_PKEY* key, const std::vector<std::string>& dnsNames, Validity validity) const {
    // The first DNS name doubles as the common name, so dnsNames must not be empty.
    X509Ptr cert = newCert(dnsNames.front(), key, nextSerial(), validity);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(m_cert.get()));
    addExtension(cert.get(), m_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), m_cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), m_cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), m_cert.get(), NID_subject_key_identifier, "hash");
    // Works because the constructor gave the CA certificate a subject key identifier to copy.
    addExtension(cert.get(), m_cert.get(), NID_authority_key_identifier, "keyid");
    addExtension(cert.get(), m_cert.get(), NID_subject_alt_name, sanList(dnsNames));
    sign(cert.get(), m_key.get());
    return pemOf(cert.get());
}

}  // namespace fakes
