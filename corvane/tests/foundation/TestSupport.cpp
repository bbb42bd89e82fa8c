/*
 * Builds the key, certificates and text files that the tests in this folder work on. One RSA key,
 * made on first use, supplies both the public key and the signature of each certificate, so a
 * certificate verifies against its own key. Two encoders turn a certificate into PEM or Base64
 * text, and checked OpenSSL calls that fail throw through require, naming the call.
 */
#include "TestSupport.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "Base64.h"

namespace testsupport {

namespace {

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The bytes still belong to the BIO and carry no terminator, so they are copied out by length.
    const long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len));
}

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

}  // namespace

EVP_PKEY* sharedRsaKey() {
    static EvpPkeyPtr key = generateRsaKey(2048);
    return key.get();
}

X509Ptr makeCertificate(time_t notBefore, time_t notAfter) {
    X509Ptr cert(X509_new());
    require(cert != nullptr, "X509_new");
    // The encoded version counts from zero: 2 means X.509 version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    require(ASN1_TIME_set(X509_getm_notBefore(cert.get()), notBefore) != nullptr &&
                ASN1_TIME_set(X509_getm_notAfter(cert.get()), notAfter) != nullptr,
            "ASN1_TIME_set");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test Root"), -1, -1,
                               0);
    // Using the subject as issuer makes the certificate its own root. Signing has to come last,
    // because the signature covers the fields set before it.
    X509_set_issuer_name(cert.get(), name);
    require(X509_set_pubkey(cert.get(), sharedRsaKey()) == 1 && X509_sign(cert.get(), sharedRsaKey(), EVP_sha256()) > 0,
            "X509_sign");
    return cert;
}

std::string certificatePem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
    return bioText(bio.get());
}

std::string certificateBase64(X509* cert, size_t lineWidth) {
    // Starting from null makes i2d_X509 allocate the buffer, which is then released with
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    require(len > 0, "i2d_X509");
    const std::string text = CBase64::Encode(ByteArray(reinterpret_cast<const char*>(der), len));
    OPENSSL_free(der);
    if (lineWidth == 0) return text;
    std::string broken;
    // With a width of 4, ten characters become lines of 4, 4 and 2; the last line also ends in a
    // newline.
    for (size_t i = 0; i < text.size(); i += lineWidth) broken += text.substr(i, lineWidth) + "\n";
    return broken;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace testsupport
