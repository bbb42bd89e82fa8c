// Decryption with the token's private keys, and digital envelopes. The
// ciphertext and envelope formats and the choice of key are the key-access
// library's; these methods pass its texts on unchanged.
#include <string>

#include "HandlerFrame.h"
#include "Pellix.h"
#include "WebSocketHandler.h"

using namespace handler_frame;

namespace {

using PrivateKeyDecryption = bool (*)(std::string& encData, std::string& plaintext, bool isSign);

// "RSAPriDec" and "SM2PriDec": no PIN of their own, "isSign" picks the key.
jsonrpc::ValueMap DecryptWithPrivateKey(const char* method, PrivateKeyDecryption decrypt,
                                        const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult(method);
    std::string encData = RequiredString(params, "encData");
    // Absent means false. A value that is present but not a boolean ends the request before the
    // library is called.
    const bool isSign = OptionalBoolean(params, "isSign");
    std::string plaintext;
    // The plaintext starts empty and is filled by the library. It enters the reply only when the
    // call returns true; after a failure "keyData" is absent rather than empty.
    const bool ok = decrypt(encData, plaintext, isSign);
    PutLibraryOutcome(result, ok, "keyData", plaintext);
    return result;
}

}  // namespace

jsonrpc::ValueMap WebSocketHandler::EccDecrypt(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("eccDecrypt");
    std::string encData = RequiredString(params, "encData");
    std::string pwd = RequiredString(params, "pwd");
    // pwd may still be encrypted at this point; the step replaces it in place and then checks it
    // on the selected token. On false the result already holds the refusal, so it goes back as it
    // is and nothing is decrypted.
    if (!CurrentTokenPinStep(params, pwd, result)) return result;
    std::string plaintext;
    const bool ok = ZKDEccDeCrypt(encData, plaintext);
    // The reply key differs between methods: "msg" here, "keyData" for the two private-key
    // methods, "data" for the envelopes. Callers read these names.
    PutLibraryOutcome(result, ok, "msg", plaintext);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::RSAPriDec(const jsonrpc::ValueMap& params) {
    return DecryptWithPrivateKey("RSAPriDec", ZKDRSAPriDec, params);
}

jsonrpc::ValueMap WebSocketHandler::SM2PriDec(const jsonrpc::ValueMap& params) {
    return DecryptWithPrivateKey("SM2PriDec", ZKDSM2PriDec, params);
}

jsonrpc::ValueMap WebSocketHandler::EncryptEnvelop(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("encryptEnvelop");
    std::string oriData = RequiredString(params, "oriData");
    std::string base64EncCert = RequiredString(params, "base64EncCert");
    std::string envelope;
    // The library takes the certificate first.
    const bool ok = ZKDEncryptEnvelop(base64EncCert, oriData, envelope);
    PutLibraryOutcome(result, ok, "data", envelope);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::DecryptEnvelop(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("decryptEnvelop");
    std::string encData = RequiredString(params, "encData");
    std::string pin = RequiredString(params, "pin");
    // Both parameters are read above, so a request that lacks one ends before the PIN check can
    // cost a try. encryptEnvelop has no such step, as it works from the certificate in the
    // request.
    if (!CurrentTokenPinStep(params, pin, result)) return result;
    std::string plaintext;
    const bool ok = ZKDDecryptEnvelop(encData, plaintext);
    PutLibraryOutcome(result, ok, "data", plaintext);
    return result;
}
