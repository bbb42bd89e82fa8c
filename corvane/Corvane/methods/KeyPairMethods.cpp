// Key pairs and certification requests made on the token, and the renewal
// of its certificate. The library makes the keys and the requests; the
// service passes its texts on unchanged.
#include <string>

#include "HandlerFrame.h"
#include "Pellix.h"
#include "WebSocketHandler.h"

using namespace handler_frame;

jsonrpc::ValueMap WebSocketHandler::RequestP10(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("requestP10");
    const std::string name = RequiredString(params, "name");
    const std::string organizationUnit = RequiredString(params, "organizationUnit");
    // A request without needOU counts as false, although organizationUnit itself is required in
    // either case.
    const bool needOU = OptionalBoolean(params, "needOU");
    std::string deviceId;
    std::string csr;
    // deviceId and csr start empty and are filled by the library; needOU follows them as the last
    // argument.
    const bool ok = ZKDRequestP10(name, organizationUnit, deviceId, csr, needOU);
    PutLibraryOutcome(result, ok);
    // Two values go back, so the helper that adds a single key does not fit. They are added by
    // hand, and only on success, so that a failure reply carries just the code and the error text.
    if (ok) {
        result["deviceId"] = deviceId;
        result["encodeByteCSR"] = csr;
    }
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GenECCKeyPair() {
    jsonrpc::ValueMap result = NewResult("genECCKeyPair");
    std::string ex;
    std::string ey;
    const bool ok = ZKDGenECCKeyPair(ex, ey);
    PutLibraryOutcome(result, ok);
    if (ok) {
        result["ex"] = ex;
        result["ey"] = ey;
    }
    return result;
}

jsonrpc::ValueMap WebSocketHandler::RequestRSAP10(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("requestRSAP10");
    const std::string name = RequiredString(params, "name");
    const std::string docId = RequiredString(params, "docId");
    const std::string caType = OptionalString(params, "caType");
    // Optional, unlike in generateP10ByDn, where the request cannot go on without a dn. When
    // absent it is passed as an empty text.
    std::string dn = OptionalString(params, "dn");
    std::string deviceId;
    std::string csr;
    std::string oldCntName;
    std::string newCntName;
    // The four texts from deviceId to newCntName are results, and dn after them is input again.
    // All are strings, so a swapped pair would compile and mix up the reply.
    const bool ok = ZKDRequestP10FromWEB(name, docId, caType, deviceId, csr, oldCntName, newCntName, dn);
    PutLibraryOutcome(result, ok);
    if (ok) {
        result["deviceId"] = deviceId;
        result["encodeByteCSR"] = csr;
        result["oldCntName"] = oldCntName;
        result["newCntName"] = newCntName;
    }
    return result;
}

jsonrpc::ValueMap WebSocketHandler::GenerateP10ByDn(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("generateP10ByDn");
    const std::string dn = RequiredString(params, "dn");
    const std::string certAlg = RequiredString(params, "certAlg");
    // Despite its name this parameter is a boolean, handed to the library as a number: true
    // becomes 1, false or absent becomes 0. A number such as 2048 is of the wrong type and ends
    // the request.
    const int keyBitsLen = OptionalBoolean(params, "keyBitsLen") ? 1 : 0;
    std::string newCntName;
    std::string csr;
    // The container name comes before the request text here, while ZKDRequestP10FromWEB gives the
    // request text first.
    const bool ok = ZKDGenerateP10ByDn(dn, certAlg, keyBitsLen, newCntName, csr);
    PutLibraryOutcome(result, ok);
    if (ok) {
        result["base64CSR"] = csr;
        result["newCntName"] = newCntName;
    }
    return result;
}

jsonrpc::ValueMap WebSocketHandler::RequestP10OnRenewal(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("requestP10OnRenewal");
    std::string name = RequiredString(params, "name");
    std::string docId = RequiredString(params, "docId");
    const std::string certAlg = RequiredString(params, "certAlg");
    const std::string caType = RequiredString(params, "caType");
    std::string csr;
    const bool ok = ZKDRequestP10OnRenewal(name, docId, certAlg, caType, csr);
    // One value goes back, so the helper adds it itself and leaves "encodeByteCSR" out when the
    // library fails.
    PutLibraryOutcome(result, ok, "encodeByteCSR", csr);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::ImportCertOnRenewal(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("importCertOnRenewal");
    const std::string pubCert = RequiredString(params, "pubCert");
    const std::string encCert = RequiredString(params, "encCert");
    const std::string caType = RequiredString(params, "caType");
    const std::string certAlg = RequiredString(params, "certAlg");
    // Both conditions must hold for the split form, and both comparisons are exact. "RSA" with
    // "cwca" reads encEncPri and encSessionKey; "RSA" with another caType, or "rsa" with "cwca",
    // reads encKey instead. The keys of the chosen form are required, so a request built for the
    // other form ends here.
    ProtectedKey key = ReadProtectedKey(params, certAlg == "RSA" && caType == "cwca");
    // All three key texts are passed in either form, and those of the form not chosen are empty.
    PutLibraryOutcome(result, ZKDImportCertOnRenewal(pubCert, encCert, key.encKey, key.encEncPri, key.encSessionKey,
                                                     certAlg, caType));
    return result;
}
