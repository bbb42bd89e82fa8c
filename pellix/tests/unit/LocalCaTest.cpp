/*
 * Issues certificates from a local CA and checks their chain, key identifiers and revocation
 * status, once with RSA and once with SM2. The CA's state lives in a folder shared by the whole
 * suite, so each test opens its own LocalCa on it and issues its own certificates. Revocations
 * made by one test stay in place for the next.
 */
#include <ctime>
#include <memory>

#include <gtest/gtest.h>

#include "crypto/LocalCa.h"
#include "crypto/Signer.h"
#include "support/TempDir.h"

using namespace pellix;

// One CA for the whole suite: making roots is the slow part.
class LocalCaTest : public ::testing::TestWithParam<KeyAlg> {
protected:
    static void SetUpTestSuite() {
        // The folder must exist before its path is taken and the CA is initialised in it.
        tmp_ = std::make_unique<test::TempDir>();
        dir_ = tmp_->path();
        LocalCa(dir_).initialise();
    }
    static void TearDownTestSuite() { tmp_.reset(); }
    static std::unique_ptr<test::TempDir> tmp_;
    static std::string dir_;
};

std::unique_ptr<test::TempDir> LocalCaTest::tmp_;
std::string LocalCaTest::dir_;

TEST_P(LocalCaTest, IssuedCertificateChainsToItsRootAndCarriesKeyIds) {
    const LocalCa ca(dir_);
    EvpPkeyPtr key = key::generate(GetParam());
    const Certificate cert = ca.issue(GetParam(), key.get(), "张三@110101", 2, CertUsage::Signing);
    const Certificate root = ca.root(GetParam());
    EXPECT_TRUE(cert.signedBy(root));
    EXPECT_TRUE(cert.matchesKey(key.get()));
    EXPECT_EQ(cert.isSm2(), GetParam() == KeyAlg::Sm2);
    EXPECT_EQ(cert.authorityKeyId(), root.subjectKeyId());
    // Two empty identifiers would also pass the comparison above.
    EXPECT_FALSE(cert.authorityKeyId().empty());
    EXPECT_TRUE(cert.withinValidity(std::time(nullptr)));
    EXPECT_EQ(cert.info(std::time(nullptr)).cn, "张三@110101");
    // A certificate is not signed by the other algorithm's root.
    const Certificate other = ca.root(GetParam() == KeyAlg::Rsa ? KeyAlg::Sm2 : KeyAlg::Rsa);
    EXPECT_FALSE(cert.signedBy(other));
}

TEST_P(LocalCaTest, RevocationShowsInTheCrlAndSurvivesReinitialisation) {
    LocalCa ca(dir_);
    EvpPkeyPtr key = key::generate(GetParam());
    const Certificate cert = ca.issue(GetParam(), key.get(), "x", 1, CertUsage::Signing);
    // The control: revoking one certificate must leave another from the same root untouched.
    const Certificate keep = ca.issue(GetParam(), key.get(), "y", 1, CertUsage::Signing);
    const Certificate root = ca.root(GetParam());
    const std::time_t now = std::time(nullptr);
    // Status values as these tests use them: 0 is not revoked, 2 is revoked, 1 is no answer
    // possible.
    EXPECT_EQ(ca.revocationStatus(cert, root, now), 0);
    ca.revoke(cert);
    EXPECT_EQ(ca.revocationStatus(cert, root, now), 2);
    EXPECT_EQ(ca.revocationStatus(keep, root, now), 0);
    ca.initialise();  // reissues the CRL, keeps its entries and the roots
    EXPECT_EQ(ca.revocationStatus(cert, root, now), 2);
    EXPECT_EQ(ca.root(GetParam()).der(), root.der());
    // A CRL past its next update cannot vouch for anything.
    EXPECT_EQ(ca.revocationStatus(keep, root, now + 400L * 24 * 3600), 1);
}

TEST_P(LocalCaTest, ForeignRootIsNotCheckable) {
    const LocalCa ca(dir_);
    EvpPkeyPtr key = key::generate(GetParam());
    const Certificate cert = ca.issue(GetParam(), key.get(), "x", 1, CertUsage::Signing);
    // The certificate is passed as its own issuer. It is not a root of this CA, so the answer is 1
    // and not 0, although nothing was revoked.
    EXPECT_EQ(ca.revocationStatus(cert, cert, std::time(nullptr)), 1);
}

// Names the instances Rsa and Sm2 in test output, where the default would be an index.
INSTANTIATE_TEST_SUITE_P(Algs, LocalCaTest, ::testing::Values(KeyAlg::Rsa, KeyAlg::Sm2),
                         [](const auto& info) { return std::string(info.param == KeyAlg::Rsa ? "Rsa" : "Sm2"); });
