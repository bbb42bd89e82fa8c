// The methods that verify, change, unblock and use the token's PIN. The PIN
// itself, its tries and whether it counts as verified are the key-access
// library's; nothing here keeps or logs a PIN.
#include <string>

#include "CResult.h"
#include "HandlerFrame.h"
#include "HttpClient.h"
#include "Pellix.h"
#include "WebSocketHandler.h"

using namespace handler_frame;

namespace {

// Answers every dialog that ends without a verified PIN, whatever the cause.
const char* const kNoDialogPin = "用户未输入PIN码或取消操作";
const char* const kNotAuthorized = "查询授权失败";

}  // namespace

jsonrpc::ValueMap WebSocketHandler::VerifyPin(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("verifyPin");
    std::string pin = RequiredString(params, "pin");
    const std::string deviceId = RequiredString(params, "deviceId");
    // Decryption comes before the gate because it replaces `pin` in place, which is also why `pin`
    // is not const. The PIN is then checked on the token named in the request, not on the selected
    // one.
    if (!EncryptedPinStep(params, {&pin}, result)) return result;
    if (!PinGate(pin, deviceId, result, GateFailure::LockText)) return result;
    PutSuccess(result);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::VerifyPinOnDialog() {
    jsonrpc::ValueMap result = NewResult("verifyPinOnDialog");
    // The outcome is read back from the verified state below.
    ZKDVerifyPinOnDialog();
    if (ZKDIsPinVerified())
        PutSuccess(result);
    else
        PutAnswer(result, 1, kNoDialogPin);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::isPinVerified() {
    jsonrpc::ValueMap result = NewResult("isPinVerified");
    // The state is told by the code alone: 0 when verified, 1 with the library's last error text
    // when not. There is no boolean in the reply.
    PutLibraryOutcome(result, ZKDIsPinVerified());
    return result;
}

jsonrpc::ValueMap WebSocketHandler::VerifyPinToFormVerify(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("verifyPinToFormVerify");
    std::string pin = RequiredString(params, "pin");
    const std::string deviceId = RequiredString(params, "deviceId");
    const std::string sealId = RequiredString(params, "sealId");
    const std::string data = RequiredString(params, "data");
    const std::string service = RequiredString(params, "service");
    const std::string userId = RequiredString(params, "userId");
    if (!EncryptedPinStep(params, {&pin}, result)) return result;
    // The platform is asked only once the token has accepted the PIN. All parameters were read
    // before that, so a request without sealId, for example, ends without costing a try.
    if (!PinGate(pin, deviceId, result, GateFailure::LibraryText)) return result;
    // Whatever the platform says goes back as it is, success included.
    PutOutcome(result, CHttpClient::ResponseToFormVerify(data, sealId, deviceId, service, userId));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::ChangePIN(const jsonrpc::ValueMap& params) {
    // Marks a failure to find the token or a refused old PIN. Decryption failures keep their own
    // codes 1 and -2, and a failed change answers 1, so callers can tell the stages apart.
    constexpr int kRefused = -3;
    jsonrpc::ValueMap result = NewResult("changePIN");
    std::string newPin = RequiredString(params, "NewPIN");
    std::string oldPin = RequiredString(params, "OldPIN");
    // Both texts are decrypted before the old PIN is checked, so an unreadable new PIN does not
    // cost a try on the old one.
    if (!EncryptedPinStep(params, {&newPin, &oldPin}, result)) return result;
    std::string deviceId;
    if (!CurrentDeviceStep(deviceId, result, kRefused)) return result;
    if (!PinGate(oldPin, deviceId, result, GateFailure::LockText, kRefused)) return result;
    // The library takes the old PIN first, the reverse of the order in which they are read above.
    // Both are strings, so a swap would compile.
    PutLibraryOutcome(result, ZKDChangePIN(oldPin, newPin));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::UnblockPIN(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("unblockPIN");
    std::string newPin = RequiredString(params, "NewPIN");
    if (!EncryptedPinStep(params, {&newPin}, result)) return result;
    PutLibraryOutcome(result, ZKDUnblockPIN(newPin));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::AuthorityUnblockPIN(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("authorityUnblockPIN");
    // The keys are spelled "newPIN" and "taskID" here, while unblockPIN and changePIN read
    // "NewPIN"; the spelling has to match exactly.
    std::string newPin = RequiredString(params, "newPIN");
    const std::string taskId = RequiredString(params, "taskID");
    // Without a selected token there is nothing the gateway could approve.
    std::string deviceId;
    ZKDGetCurrentDeviceId(deviceId);
    // The empty id is tested first, so the gateway is not asked without a token. Both cases give
    // the same answer, and the caller cannot tell them apart.
    if (deviceId.empty() || !CHttpClient::IsAuthorized(deviceId, taskId)) {
        PutAnswer(result, 1, kNotAuthorized);
        return result;
    }
    // Decrypted only after approval: a request that is not approved gets that answer even if its
    // PIN text is unreadable as well.
    if (!EncryptedPinStep(params, {&newPin}, result)) return result;
    PutLibraryOutcome(result, ZKDUnblockPIN(newPin));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::ClearDoriCnt(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("clearDoriCnt");
    std::string pin = RequiredString(params, "pin");
    const std::string deviceId = RequiredString(params, "deviceId");
    std::string containerName = RequiredString(params, "doriCntName");
    if (!EncryptedPinStep(params, {&pin}, result)) return result;
    // Nothing is cleared until the PIN is accepted. A refusal uses the lock text, so the user
    // learns how many tries are left.
    if (!PinGate(pin, deviceId, result, GateFailure::LockText)) return result;
    PutLibraryOutcome(result, ZKDClearDoriCnt(containerName));
    return result;
}
