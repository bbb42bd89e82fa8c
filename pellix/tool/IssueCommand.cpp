/*
 * Certifies a PKCS#10 request with the store's local CA and prints the results as name=Base64
 * lines. The signing certificate comes first; with the enc flag a second key pair is generated,
 * certified under the same terms and printed sealed for the requester. That step needs the signing
 * certificate, so it runs last.
 */
#include "IssueCommand.h"

#include <iostream>

#include "crypto/Base64.h"
#include "crypto/CmsKeyEnvelope.h"
#include "crypto/DistinguishedName.h"
#include "crypto/Key.h"
#include "crypto/Pkcs10.h"
#include "crypto/Sm2EnvelopedKey.h"
#include "crypto/SplitKey.h"
#include "common/Files.h"

namespace pellix::tool {

namespace {

void print(const char* name, const std::string& bytes) { std::cout << name << "=" << base64::encode(bytes) << "\n"; }

// A fresh encryption key certified for the same subject, and that key
// protected for the request's key.
void issueEncryption(const LocalCa& ca, KeyAlg alg, X509_REQ* req, const Certificate& signCert,
                     const CertTerms& terms) {
    PkeyPtr encKey = key::generate(alg);
    // Borrowed from the request, which must outlive its use here.
    EVP_PKEY* recipient = X509_REQ_get0_pubkey(req);
    print("encCert", ca.issue(alg, encKey.get(), terms, CertUsage::Encryption).der());
    if (alg == KeyAlg::Sm2) {
        print("envelopData", sm2_envelope::seal(encKey.get(), recipient));
        return;
    }
    // The CMS form is sealed to the signing certificate just issued, the split form below to the
    // bare request key.
    print("encPrivate", cms_key::seal(encKey.get(), signCert));
    const split_key::Sealed split = split_key::seal(encKey.get(), recipient);
    print("encSessionKey", split.sessionKey);
    print("encEncPri", split.encryptedKey);
}

}  // namespace

int cmdIssue(const TokenStore& store, const Args& args) {
    args.expectPositional(0);
    const std::string file = args.required("csr");
    const int years = args.number("years", 1, 1, 50);
    const auto text = files::read(file);
    if (!text) throw UsageError("cannot read " + file);
    const LocalCa ca = store.ca();
    if (!ca.exists()) throw UsageError("no local CA: run pellix-token init");
    X509ReqPtr req = pkcs10::readVerified(*text);
    EVP_PKEY* key = X509_REQ_get0_pubkey(req.get());
    const KeyAlg alg = key::isSm2(key) ? KeyAlg::Sm2 : KeyAlg::Rsa;
    // The request's subject as it stands, valid from now.
    CertTerms terms = CertTerms::forCommonName("-", years);
    // Replaces the placeholder name "-"; only the validity of forCommonName is kept.
    terms.subject = dn::entries(X509_REQ_get_subject_name(req.get()));
    const Certificate cert = ca.issue(alg, key, terms, CertUsage::Signing);
    print("cert", cert.der());
    if (args.flag("enc")) issueEncryption(ca, alg, req.get(), cert, terms);
    return 0;
}

}  // namespace pellix::tool
