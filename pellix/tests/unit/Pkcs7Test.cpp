/*
 * Signs messages with an SM2 key into PKCS#7 signed data and verifies them, then parses the result
 * with OpenSSL to check its algorithms and embedded certificate. The fixture creates a CA, a key
 * and a signing certificate for each test.
 */
#include <gtest/gtest.h>

#include "crypto/LocalCa.h"
#include "crypto/Pkcs7.h"
#include "support/TempDir.h"

using namespace pellix;

class Pkcs7Test : public ::testing::Test {
protected:
    void SetUp() override {
        LocalCa ca(dir_);
        ca.initialise();
        key_ = key::generate(KeyAlg::Sm2);
        cert_ = std::make_unique<Certificate>(ca.issue(KeyAlg::Sm2, key_.get(), "signer", 1, CertUsage::Signing));
    }

    test::TempDir tmp_;
    std::string dir_ = tmp_.path();
    EvpPkeyPtr key_;
    std::unique_ptr<Certificate> cert_;
};

TEST_F(Pkcs7Test, SignedDataVerifiesOnlyForItsMessage) {
    const std::string p7 = pkcs7::signSm2(*cert_, key_.get(), "合同内容");
    EXPECT_TRUE(pkcs7::verifySm2(p7, "合同内容"));
    EXPECT_FALSE(pkcs7::verifySm2(p7, "合同内容!"));
    EXPECT_FALSE(pkcs7::verifySm2(p7.substr(0, p7.size() / 2), "合同内容"));
    EXPECT_FALSE(pkcs7::verifySm2("", "合同内容"));
}

TEST_F(Pkcs7Test, StructureNamesSm3AndSm2WithSm3AndCarriesCertificate) {
    const std::string der = pkcs7::signSm2(*cert_, key_.get(), "m");
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(p7);
    ASSERT_TRUE(PKCS7_type_is_signed(p7.get()));
    // Borrowed from p7, so it must not be freed or used after p7 goes.
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    EXPECT_EQ(OBJ_obj2nid(si->digest_alg->algorithm), NID_sm3);
    EXPECT_EQ(OBJ_obj2nid(si->digest_enc_alg->algorithm), NID_SM2_with_SM3);
    // Verification is given just the signature and the message, so the signer's certificate has to
    // travel inside.
    EXPECT_EQ(sk_X509_num(p7->d.sign->cert), 1);
    EXPECT_EQ(X509_cmp(sk_X509_value(p7->d.sign->cert, 0), cert_->get()), 0);
}

TEST_F(Pkcs7Test, SignatureByAnotherKeyFails) {
    EvpPkeyPtr other = key::generate(KeyAlg::Sm2);
    // Signing does not refuse a key that differs from the certificate's; the mismatch shows when
    // verifying with the certificate's public key.
    EXPECT_FALSE(pkcs7::verifySm2(pkcs7::signSm2(*cert_, other.get(), "m"), "m"));
}
