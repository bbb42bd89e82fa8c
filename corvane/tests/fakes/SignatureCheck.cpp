#include "SignatureCheck.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "Base64.h"
#include "Handles.h"

namespace fakes {
namespace {

constexpr char kSm2Id[] = "1234567812345678";

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Hexadecimal text of a digest's length is read as hex, anything else as Base64.
std::string decodedDigestText(const std::string& text) {
    const size_t n = text.size();
    const bool hex = (n == 40 || n == 64 || n == 96 || n == 128) &&
                     text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    return hex ? fromHex(text) : FromBase64(text);
}

bool isSm2(EVP_PKEY* key) { return EVP_PKEY_is_a(key, "SM2") == 1; }

bool verifyReadyDigest(EVP_PKEY* key, const std::string& digest, const std::string& sig) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
    if (!isSm2(key)) {
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256());
    }
    return EVP_PKEY_verify(ctx.get(), bytes(sig), sig.size(), bytes(digest), digest.size()) == 1;
}

}  // namespace

std::string FromBase64(const std::string& text) {
    const ByteArray bytes = CBase64::Decode(text);
    return bytes.IsEmpty() ? std::string() : std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

bool MessageSignatureMatches(EVP_PKEY* key, const std::string& message, const std::string& sig) {
    EvpMdCtxPtr md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    const bool sm2 = isSm2(key);
    if (!md || EVP_DigestVerifyInit(md.get(), &pctx, sm2 ? EVP_sm3() : EVP_sha256(), nullptr, key) != 1) return false;
    if (sm2 && EVP_PKEY_CTX_set1_id(pctx, kSm2Id, sizeof kSm2Id - 1) <= 0) return false;
    return EVP_DigestVerify(md.get(), bytes(sig), sig.size(), bytes(message), message.size()) == 1;
}

std::string Sha256Hex(const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), out, &len, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        hex.push_back(digits[out[i] >> 4]);
        hex.push_back(digits[out[i] & 15]);
    }
    return hex;
}

bool SignatureMatches(const std::string& certificate, const std::string& input, const std::string& signature,
                      Reading reading) {
    const std::string der = FromBase64(certificate);
    const unsigned char* p = bytes(der);
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) return false;
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    if (key == nullptr) return false;
    const std::string sig = FromBase64(signature);
    switch (reading) {
        case Reading::ReadyDigest:
            return verifyReadyDigest(key, decodedDigestText(input), sig);
        case Reading::DecodedMessage:
            return MessageSignatureMatches(key, decodedDigestText(input), sig);
        case Reading::TextMessage:
            return MessageSignatureMatches(key, input, sig);
    }
    return false;
}

}  // namespace fakes
