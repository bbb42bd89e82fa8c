/*
 * Seals a message for a certificate and opens it again with the matching private key, for RSA and
 * for SM2. The fixture sets up a CA in a temporary folder, and its helper issues an encryption
 * certificate for each new key. The tests check the envelope's outer format with OpenSSL directly,
 * so that a fault shared by making and opening would still show, then go through the inputs and
 * certificates that must be refused.
 */
#include <functional>

#include <gtest/gtest.h>
#include <openssl/cms.h>

#include "common/Texts.h"
#include "crypto/Envelope.h"
#include "crypto/LocalCa.h"
#include "support/FailureOf.h"
#include "support/TempDir.h"

using namespace pellix;
using pellix::test::failureOf;

namespace {

// The two ends of an envelope: the certificate is what it is made for, the private key is what
// opens it.
struct Party {
    EvpPkeyPtr key;
    std::unique_ptr<Certificate> cert;
};

// The byte that pads the last block: flipping it in the block before makes
// the padding invalid, whatever the content.
std::string withLastPaddingFlipped(std::string der) {
    // The last 16 bytes are the final cipher block, so size - 17 is the last byte of the block
    // before. CBC XORs that byte into the last plaintext byte, which holds the padding length: a
    // padding of 3 then reads 2 while its neighbour still says 3, and a padding of 1 reads 0. The
    // string must end with the ciphertext and be at least 17 bytes long.
    der[der.size() - 17] ^= 0x01;
    return der;
}

}  // namespace

class EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override { LocalCa(dir_).initialise(); }

    Party party(KeyAlg alg, const std::string& name) {
        Party p{key::generate(alg), nullptr};
        // A new LocalCa on the same folder finds the roots SetUp made there, so SetUp must have
        // run first.
        p.cert = std::make_unique<Certificate>(LocalCa(dir_).issue(alg, p.key.get(), name, 1, CertUsage::Encryption));
        return p;
    }

    test::TempDir tmp_;
    // Must stay below tmp_: members are initialised in order of declaration, and this one reads
    // tmp_.
    std::string dir_ = tmp_.path();
    const std::string message_ = "合同正文: more than one block of content \x00\xff";
};

TEST_F(EnvelopeTest, RsaEnvelopeIsCmsThatOpenSslOpens) {
    const Party to = party(KeyAlg::Rsa, "rsa");
    const std::string der = envelope::make(*to.cert, message_);

    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Handle<CMS_ContentInfo, CMS_ContentInfo_free> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(cms);
    EXPECT_EQ(OBJ_obj2nid(CMS_get0_type(cms.get())), NID_pkcs7_enveloped);
    BioPtr out(BIO_new(BIO_s_mem()));
    // CMS_BINARY keeps OpenSSL from translating line ends, so the output can be compared byte for
    // byte.
    ASSERT_EQ(CMS_decrypt(cms.get(), to.key.get(), to.cert->get(), nullptr, out.get(), CMS_BINARY), 1);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied out while the BIO is
    // alive.
    const long len = BIO_get_mem_data(out.get(), &data);
    EXPECT_EQ(std::string(data, static_cast<size_t>(len)), message_);

    EXPECT_EQ(envelope::open(der, to.key.get(), to.cert.get()), message_);
    // Without a certificate the key alone must be enough to find the recipient entry.
    EXPECT_EQ(envelope::open(der, to.key.get(), nullptr), message_);
}

TEST_F(EnvelopeTest, Sm2EnvelopeCarriesTheSm2IdentifiersAndOpens) {
    const Party to = party(KeyAlg::Sm2, "sm2");
    const std::string der = envelope::make(*to.cert, message_);

    // ContentInfo with the SM2 enveloped-data type, not a CMS one.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    long len = 0;
    int tag = 0, cls = 0;
    // Reads just the outer header and moves p to the first element inside, the type identifier.
    // The exact comparison also rules out an indefinite length, which would set another bit in the
    // result.
    ASSERT_EQ(ASN1_get_object(&p, &len, &tag, &cls, static_cast<long>(der.size())), V_ASN1_CONSTRUCTED);
    Handle<ASN1_OBJECT, ASN1_OBJECT_free> type(d2i_ASN1_OBJECT(nullptr, &p, len));
    ASSERT_TRUE(type);
    char dotted[64];
    OBJ_obj2txt(dotted, sizeof dotted, type.get(), 1);
    EXPECT_STREQ(dotted, "1.2.156.10197.6.1.4.2.3");
    // The DER bytes of the identifier, in base 128 with the high bit marking continuation: 82 2d
    // is 2 * 128 + 45 = 301.
    EXPECT_NE(der.find(std::string("\x2a\x81\x1c\xcf\x55\x01\x82\x2d\x03", 9)), std::string::npos)
        << "SM2 encryption identifier";
    EXPECT_NE(der.find(std::string("\x2a\x81\x1c\xcf\x55\x01\x68\x02", 8)), std::string::npos) << "SM4-CBC identifier";

    EXPECT_EQ(envelope::open(der, to.key.get(), to.cert.get()), message_);
    EXPECT_EQ(envelope::open(envelope::make(*to.cert, ""), to.key.get(), to.cert.get()), "");
}

TEST_F(EnvelopeTest, EnvelopesThatDoNotOpenAreRefused) {
    const Party rsa = party(KeyAlg::Rsa, "rsa");
    const Party rsaOther = party(KeyAlg::Rsa, "rsa-other");
    const Party sm2 = party(KeyAlg::Sm2, "sm2");
    const Party sm2Other = party(KeyAlg::Sm2, "sm2-other");
    const std::string forRsa = envelope::make(*rsa.cert, message_);
    const std::string forSm2 = envelope::make(*sm2.cert, message_);

    const struct {
        const char* what;
        std::string der;
        // A reference, since a Party owns its key and cannot be copied; the parties above outlive
        // the table.
        const Party& opener;
        bool withCert;
    } cases[] = {
        {"RSA, other certificate", forRsa, rsaOther, true},
        {"RSA, other key", forRsa, rsaOther, false},
        {"RSA, tampered", withLastPaddingFlipped(forRsa), rsa, true},
        {"RSA, cut short", forRsa.substr(0, forRsa.size() - 1), rsa, true},
        {"RSA envelope, SM2 key", forRsa, sm2, true},
        {"SM2, other certificate", forSm2, sm2Other, true},
        {"SM2, other key", forSm2, sm2Other, false},
        {"SM2, tampered", withLastPaddingFlipped(forSm2), sm2, true},
        {"SM2, trailing byte", forSm2 + "x", sm2, true},
        {"SM2 envelope, RSA key", forSm2, rsa, true},
        {"not an envelope", "plain text", sm2, true},
        {"empty", "", rsa, true},
    };
    for (const auto& c : cases) {
        // One text for every cause, so a caller cannot tell a wrong key from damaged padding.
        EXPECT_EQ(
            failureOf([&] { envelope::open(c.der, c.opener.key.get(), c.withCert ? c.opener.cert.get() : nullptr); }),
            text::kEnvelopeFailed)
            << c.what;
    }
}

TEST_F(EnvelopeTest, OnlyRsaAndSm2CertificatesGetEnvelopes) {
    // The certificate is built by hand and signed with its own key, because a P-256 key is neither
    // of the algorithms the other tests ask the CA for.
    EvpPkeyPtr ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    X509Ptr x509(X509_new());
    ASSERT_TRUE(ec && x509);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
    X509_set_pubkey(x509.get(), ec.get());
    ASSERT_GT(X509_sign(x509.get(), ec.get(), EVP_sha256()), 0);
    const Certificate cert(std::move(x509));
    EXPECT_EQ(failureOf([&] { envelope::make(cert, "x"); }), text::kUnsupported);
}
