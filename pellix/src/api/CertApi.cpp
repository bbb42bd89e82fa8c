// Certificates on the token and their validity.
#include "Pellix.h"

#include <ctime>
#include <optional>

#include "api/Session.h"

using namespace pellix;

bool ZKDGetCertData(std::string& certificate) {
    // The assignment comes last, so a failure on the way leaves the caller's text as it was.
    return guardedBool([&] { certificate = signingCertificate(openSelected().token).base64(); });
}

bool ZKDGetEncCertData(std::string& certificate) {
    return guardedBool([&] {
        // The session stays in a local because c is still used after the call that returned it,
        // and the token it came from has to live that long.
        const Session s = openSelected();
        const Container* c = s.token.currentContainer();
        // A missing container and a container without an encryption certificate end in the same
        // failure, so fromDer is not given empty bytes.
        if (c == nullptr || c->enc.certDer.empty()) throw Failure(text::kNoCert);
        certificate = Certificate::fromDer(c->enc.certDer).base64();
    });
}

bool ZKDGetCertInfo(std::string& deviceId, std::string& cn, std::string& userC, std::string& userO, std::string& userOU,
                    std::string& userS, std::string& userDN, std::string& sn, std::string& startTime,
                    std::string& endTime, std::string& certType, std::string& issuerCN, std::string& issuerC,
                    std::string& issuerL, std::string& issuerS, std::string& issuerO, std::string& issuerOU,
                    std::string& issuerE, std::string& creditCode, std::string& userEmail, std::string& issuerDN,
                    bool& expired) {
    return guardedBool([&] {
        // The id and the certificate are taken from this one token, so they belong together even
        // if the selection changes during the call.
        const Token token = openSelected().token;
        // All details are gathered before the first output is written; a token or certificate that
        // can't be read leaves every output untouched.
        const CertInfo info = signingCertificate(token).info(std::time(nullptr));
        deviceId = token.id;
        cn = info.cn;
        userC = info.userC;
        userO = info.userO;
        userOU = info.userOU;
        userS = info.userS;
        userDN = info.userDN;
        sn = info.serial;
        startTime = info.startTime;
        endTime = info.endTime;
        certType = info.certType;
        issuerCN = info.issuerCN;
        issuerC = info.issuerC;
        issuerL = info.issuerL;
        issuerS = info.issuerS;
        issuerO = info.issuerO;
        issuerOU = info.issuerOU;
        issuerE = info.issuerE;
        creditCode = info.creditCode;
        userEmail = info.userEmail;
        issuerDN = info.issuerDN;
        expired = info.expired;
    });
}

int ZKDCheckDoriCertAuthorKeyId(std::string& issuerDN, std::string& keyId, std::string& caIssuersUrl,
                                std::string& tokenCert) {
    // The 1 is the answer when anything inside throws, which makes a missing token, certificate or
    // authority key id look the same to the caller.
    return guarded(1, [&] {
        const Certificate cert = signingCertificate(openSelected().token);
        const std::string aki = cert.authorityKeyId();
        if (aki.empty()) throw Failure(text::kNoCert);
        // Read once, so that the details and the validity check below judge the same moment.
        const std::time_t now = std::time(nullptr);
        issuerDN = cert.info(now).issuerDN;
        keyId = aki;
        caIssuersUrl = cert.caIssuersUrl();
        tokenCert = cert.base64();
        // The four outputs are already set here, so a result of 2 still delivers them, unlike a
        // result of 1.
        return cert.withinValidity(now) ? 0 : 2;
    });
}

int ZKDCertValidity(std::string tokenCert, std::string root) {
    // Here 1 has two sources: the CA's own answer that revocation can't be checked, and a failure
    // such as a certificate text that doesn't parse.
    return guarded(1, [&] {
        return currentStore().ca().validity(Certificate::fromText(tokenCert), Certificate::fromText(root),
                                            std::time(nullptr));
    });
}

// The stand-in's cloud is the store's CA: its roots and CRLs answer for any
// certificate they issued, on the token or not.
int ZKDCheckValidityOnCloud(std::string base64Cert) {
    return guarded(1, [&] {
        const Certificate cert = Certificate::fromText(base64Cert);
        const LocalCa ca = currentStore().ca();
        // The root is looked up from the certificate, whereas ZKDCertValidity takes it from its
        // caller. An unknown issuer throws and so also yields 1.
        const std::optional<Certificate> root = ca.issuerOf(cert);
        if (!root) throw Failure(text::kNoCert);
        return ca.validity(cert, *root, std::time(nullptr));
    });
}

// The issuer name and the caIssuers address are not needed: every root the
// stand-in knows is in its store, and nothing is fetched from the network.
bool ZKDGetRootCert(std::string /*issuerDN*/, std::string tokenCert, std::string /*caIssuersUrl*/, std::string& root) {
    // Cleared outside the guard, so root is empty after every failure, including an unreadable
    // tokenCert. tokenCert is passed by value, so a caller may hand in the same string for both
    // without losing the input.
    root.clear();
    return guardedBool([&] {
        const std::optional<Certificate> issuer = currentStore().ca().issuerOf(Certificate::fromText(tokenCert));
        if (!issuer) throw Failure(text::kNoCert);
        root = issuer->base64();
        // Reached only once root is set, so failed lookups are not logged as handed out; the entry
        // names the root by its subject key id.
        ZKDWriteLog("ZKDGetRootCert handed out root " + issuer->subjectKeyId());
    });
}
