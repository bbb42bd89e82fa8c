// Signing and signature checks on the token, answered in the same response.
#include <string>

#include "HandlerFrame.h"
#include "Pellix.h"
#include "WebSocketHandler.h"

using namespace handler_frame;

// Each step puts its own answer into the result when it fails, so an early return sends that
// answer and the token signs only after all of them pass. CurrentDeviceStep has to precede
// PinGate, which needs the device id it fills in.
jsonrpc::ValueMap WebSocketHandler::SignSeal(const jsonrpc::ValueMap& params) {
    ZKDWriteLog("SignSeal strat");
    jsonrpc::ValueMap result = NewResult("signSeal");
    const std::string data = RequiredString(params, "data");
    std::string pwd = RequiredString(params, "pwd");
    // The step gets the address of pwd, and PinGate reads the same string later, so this has to
    // run first.
    if (!EncryptedPinStep(params, {&pwd}, result)) return result;
    ZKDWriteLog("ZKDGetCurrentDeviceId strat");
    std::string deviceId;
    if (!CurrentDeviceStep(deviceId, result)) return result;
    ZKDWriteLog("ZKDVerifyPin strat");
    if (!PinGate(pwd, deviceId, result, GateFailure::LibraryText)) return result;
    ZKDWriteLog("ZKDSignSeal strat");
    std::string signature;
    const bool ok = ZKDSignSeal(data, signature);
    // The name under which a signature is returned differs by method: "signData" here, "result" in
    // SignDigest and "data" in SignData.
    PutLibraryOutcome(result, ok, "signData", signature);
    return result;
}

// Makes the same library call, with the same flag, as the "sign" and "signToIdentification" jobs,
// but answers with the signature directly instead of pushing it.
jsonrpc::ValueMap WebSocketHandler::SignDigest(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("signDigest");
    std::string digest = RequiredString(params, "digest");
    std::string signature;
    const bool ok = ZKDSignDigest(digest, signature, true);
    PutLibraryOutcome(result, ok, "result", signature);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::SignData(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("signData");
    std::string data = RequiredString(params, "OriData");
    // Optional because the PIN steps below are skipped once a PIN is verified; ZKDSignData gets
    // the string either way.
    std::string pin = OptionalString(params, "Pin");
    // A PIN verified earlier, by any client, lets the token sign at once.
    if (!ZKDIsPinVerified()) {
        if (!EncryptedPinStep(params, {&pin}, result)) return result;
        std::string deviceId;
        if (!CurrentDeviceStep(deviceId, result)) return result;
        if (!PinGate(pin, deviceId, result, GateFailure::LibraryText)) return result;
    }
    std::string signature;
    const bool ok = ZKDSignData(data, pin, signature, false);
    PutLibraryOutcome(result, ok, "data", signature);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::SignSM2P7(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("signSM2P7");
    std::string message = RequiredString(params, "message");
    std::string p7;
    const bool ok = ZKDSignSM2P7(message, p7);
    PutLibraryOutcome(result, ok, "result", p7);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::VerifySM2P7(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("verifySM2P7");
    std::string message = RequiredString(params, "message");
    std::string p7data = RequiredString(params, "p7data");
    // A check yields no value to return, so the answer carries only the library's outcome.
    PutLibraryOutcome(result, ZKDVerifySM2P7(message, p7data));
    return result;
}
