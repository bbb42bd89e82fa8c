/*
 * Decides whether a downloaded certificate may serve the TLS endpoint. The checks run in order of
 * form, host name, dates and key, and the first that fails supplies the text returned; an empty
 * text means that all passed.
 */
#include "TlsCertificateCheck.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "Handles.h"
#include "KeyAndCertificateReaders.h"
#include "utils.h"

namespace {

EvpPkeyPtr ReadPrivateKey(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    return EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

std::string Unfitness(const ByteArray& pem, const std::string& domain, const std::string& keyPem) {
    const X509Ptr certificate = parseCertificate(pem, true);
    if (!certificate) return "not a PEM certificate";
    // X509_check_host gives 1 for a match, 0 for none and a negative value for an error, so
    // everything but 1 is a refusal.
    if (X509_check_host(certificate.get(), domain.data(), domain.size(), 0, nullptr) != 1)
        return "not issued for " + domain;
    if (!checkCertIndate(pem, nullptr, true)) return "not valid now";
    const EvpPkeyPtr key = ReadPrivateKey(keyPem);
    if (!key || X509_check_private_key(certificate.get(), key.get()) != 1) return "made for another key";
    return {};
}

}  // namespace

std::string TlsCertificateUnfitness(const ByteArray& pem, const std::string& domain, const std::string& keyPem) {
    const std::string unfitness = Unfitness(pem, domain, keyPem);
    // What the checks left queued must not surface in a later, unrelated call.
    ERR_clear_error();
    return unfitness;
}
