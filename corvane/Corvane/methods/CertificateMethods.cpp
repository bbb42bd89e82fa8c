// The token's certificates: their data, their fields and their validity.
#include <map>
#include <string>

#include "HandlerFrame.h"
#include "Pellix.h"
#include "WebSocketHandler.h"
#include "utils.h"

using namespace handler_frame;

namespace {

// The texts of ZKDGetCertInfo, in its order, and the keys they answer.
struct CertInfoKey {
    const char* key;
    bool always;  // else only when not empty
};

constexpr int kCertInfoTexts = 21;
// The 20th text is passed but never answered.
constexpr CertInfoKey kCertInfoKeys[kCertInfoTexts] = {
    {"DeviceId", true}, {"CN", true},        {"userC", false},   {"userO", false},      {"userOU", false},
    {"userS", false},   {"userDN", true},    {"SN", true},       {"StartTime", true},   {"EndTime", true},
    {"CertType", true}, {"IssuerCN", true},  {"IssuerC", false}, {"IssuerL", false},    {"IssuerS", false},
    {"IssuerO", false}, {"IssuerOU", false}, {"IssuerE", false}, {"creditCode", false}, {nullptr, false},
    {"IssuerDN", true},
};

constexpr int kUndetermined = 1;

// The message of a validity code; other codes have none.
std::string ValidityText(int code) {
    static const std::map<int, std::string> texts = {
        {0, "证书有效"},
        {1, "无法校验吊销状态，有效性未知"},
        {2, "当前证书已吊销，证书无效"},
    };
    const auto it = texts.find(code);
    return it == texts.end() ? std::string() : it->second;
}

// The token's certificate judged against its issuer's root: the cached copy
// in RootCert while it is valid, else the root the library hands out, which
// is then cached.
int ValidityAgainstRoot() {
    std::string issuer, keyId, caIssuers, tokenCert;
    const int rc = ZKDCheckDoriCertAuthorKeyId(issuer, keyId, caIssuers, tokenCert);
    if (rc != 0) {
        ZKDWriteLog("CertValidity Dori cert is expired");
        return rc;
    }
    std::string root;
    if (!checkRootCertStatus(keyId, root)) {
        ZKDGetRootCert(issuer, tokenCert, caIssuers, root);
        if (root.empty()) {
            ZKDWriteLog("CertValidity get root cert Failed or root cert unauthorized");
            return kUndetermined;
        }
        saveRootCert(keyId, root);
    }
    return ZKDCertValidity(tokenCert, root);
}

}  // namespace

jsonrpc::ValueMap WebSocketHandler::GetCertInfo() {
    jsonrpc::ValueMap result = NewResult("getCertInfo");
    std::string t[kCertInfoTexts];
    bool expired = false;
    if (!ZKDGetCertInfo(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14],
                        t[15], t[16], t[17], t[18], t[19], t[20], expired)) {
        PutLibraryFailure(result);
        return result;
    }
    // The one success without a message.
    result["code"] = 0;
    for (int i = 0; i < kCertInfoTexts; ++i) {
        const CertInfoKey& k = kCertInfoKeys[i];
        if (k.key != nullptr && (k.always || !t[i].empty())) result[k.key] = t[i];
    }
    result["Expired"] = expired;
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetCertData() {
    jsonrpc::ValueMap result = NewResult("getCertData");
    std::string certificate;
    const bool ok = ZKDGetCertData(certificate);
    PutLibraryOutcome(result, ok, "Base64CertData", certificate);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GetEncCertData() {
    jsonrpc::ValueMap result = NewResult("getEncCertData");
    std::string certificate;
    const bool ok = ZKDGetEncCertData(certificate);
    PutLibraryOutcome(result, ok, "Base64EncCertData", certificate);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::CertValidity(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("certValidity");
    const std::string source = RequiredString(params, "validitySource");
    std::string certificate;
    const auto given = params.find("base64CertData");
    if (given != params.end())
        certificate = given->second.AsString();
    else
        ZKDGetCertData(certificate);  // a failure leaves the text empty
    int validity = kUndetermined;
    if (source == "CLOUD") {
        if (!certificate.empty()) validity = ZKDCheckValidityOnCloud(certificate);
    } else if (source == "DORI") {
        validity = ValidityAgainstRoot();
    }
    PutAnswer(result, validity, ValidityText(validity));
    return result;
}
