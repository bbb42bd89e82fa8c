/*
 * Builds the reply maps, reads request parameters and runs the PIN steps that the token methods
 * chain together. A step returns true to go on; on false it has already put its answer into the
 * map, and the caller returns that map. PIN texts are decrypted in place, so decryption has to
 * come before the check on the token. Failure texts mostly come from the key-access library's last
 * error, which is why they are fetched right after the call that failed.
 */
#include "HandlerFrame.h"

#include <vector>

#include "Base64.h"
#include "Pellix.h"
#include "Settings.h"
#include "utils.h"

namespace handler_frame {

namespace {

// These two are return values of decryptPIN; every other value it returns is treated as a PIN that
// was decrypted.
constexpr int kPinNotDecrypted = -1;
constexpr int kPinTooOld = -2;

// decryptPIN's verdict on one PIN text; `pin` is replaced only on success.
int DecryptOne(std::string& pin) {
    const ByteArray bytes = CBase64::Decode(pin);
    std::string plain;
    const int rc = decryptPIN(Settings::current().pinKeyPem, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.length(), plain);
    // On either failure the caller's text stays as it came, still encrypted, so it must not be
    // used as a PIN afterwards.
    if (rc != kPinNotDecrypted && rc != kPinTooOld) pin = plain;
    return rc;
}

}  // namespace

jsonrpc::ValueMap NewResult(const std::string& method) {
    jsonrpc::ValueMap result;
    result.emplace("method", method);
    return result;
}

void PutAnswer(jsonrpc::ValueMap& result, int code, const std::string& message) {
    // Overwrites an earlier answer, so the last one put is the one sent. After PutSuccess, an
    // answer with code 1 leaves 1 in the map; a plain insert would leave 0.
    result.insert_or_assign("code", code);
    result.insert_or_assign("message", message);
}

void PutSuccess(jsonrpc::ValueMap& result) { PutAnswer(result, 0, "SUCCESS"); }

void PutTableSuccess(jsonrpc::ValueMap& result) {
    const CResult outcome;
    PutAnswer(result, outcome.ErrorCode(), outcome.GetErrorMsg());
}

void PutLibraryFailure(jsonrpc::ValueMap& result) { PutAnswer(result, 1, ZKDGetLastError()); }

void PutLibraryOutcome(jsonrpc::ValueMap& result, bool succeeded) {
    if (succeeded)
        PutSuccess(result);
    else
        PutLibraryFailure(result);
}

void PutLibraryOutcome(jsonrpc::ValueMap& result, bool succeeded, const char* key, const std::string& value) {
    PutLibraryOutcome(result, succeeded);
    if (succeeded) result[key] = value;
}

void PutOutcome(jsonrpc::ValueMap& result, const CResult& outcome) {
    PutAnswer(result, outcome.ErrorCode(), outcome.GetErrorMsg());
}

const std::string& RequiredString(const jsonrpc::ValueMap& params, const std::string& key) {
    // The reference points into `params` and is valid only as long as that map and its entry are.
    return params.at(key).AsString();
}

std::string OptionalString(const jsonrpc::ValueMap& params, const std::string& key) {
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second.AsString();
}

bool OptionalBoolean(const jsonrpc::ValueMap& params, const std::string& key) {
    const auto it = params.find(key);
    return it != params.end() && it->second.AsBoolean();
}

ProtectedKey ReadProtectedKey(const jsonrpc::ValueMap& params, bool splitForm) {
    ProtectedKey key;
    if (splitForm) {
        key.encEncPri = RequiredString(params, "encEncPri");
        key.encSessionKey = RequiredString(params, "encSessionKey");
    } else {
        key.encKey = RequiredString(params, "encKey");
    }
    return key;
}

bool EncryptedPinStep(const jsonrpc::ValueMap& params, std::initializer_list<std::string*> pins,
                      jsonrpc::ValueMap& result) {
    // Only the presence of the key counts, not its value: "encrypted" set to false also turns
    // decryption on.
    if (params.count("encrypted") == 0) return true;
    std::vector<int> verdicts;
    for (std::string* pin : pins) verdicts.push_back(DecryptOne(*pin));
    // Two passes give the failures their rank whatever the order of the PINs. With verdicts -2 and
    // -1 the first pass finds the -1 and answers code 1; the code -2 is put only when no text
    // failed to decrypt.
    for (int rc : verdicts) {
        if (rc == kPinNotDecrypted) {
            PutAnswer(result, 1, "PIN码解密失败");
            return false;
        }
    }
    for (int rc : verdicts) {
        if (rc == kPinTooOld) {
            PutAnswer(result, -2, "PIN码已过期");
            return false;
        }
    }
    return true;
}

bool CurrentDeviceStep(std::string& deviceId, jsonrpc::ValueMap& result, int failureCode) {
    deviceId.clear();
    if (ZKDGetCurrentDeviceId(deviceId)) return true;
    PutAnswer(result, failureCode, ZKDGetLastError());
    return false;
}

bool PinGate(const std::string& pin, const std::string& deviceId, jsonrpc::ValueMap& result, GateFailure failure,
             int failureCode) {
    const int rc = ZKDVerifyPin(pin, deviceId);
    // Here -1 means accepted. Any other value is a refusal and is handed to LockText as the number
    // of tries left, so 0 is not success but a locked token.
    if (rc == -1) return true;
    PutAnswer(result, failureCode, failure == GateFailure::LockText ? LockText(rc) : ZKDGetLastError());
    return false;
}

bool CurrentTokenPinStep(const jsonrpc::ValueMap& params, std::string& pin, jsonrpc::ValueMap& result) {
    // The order matters: the gate needs the plain PIN and the id of the selected token, and a PIN
    // that fails to decrypt must not cost a try.
    if (!EncryptedPinStep(params, {&pin}, result)) return false;
    std::string deviceId;
    if (!CurrentDeviceStep(deviceId, result)) return false;
    return PinGate(pin, deviceId, result, GateFailure::LibraryText);
}

std::string LockText(int triesLeft) {
    const std::string text = ZKDGetLastError();
    // Only the library's wrong-password text gets an ending, and it must match exactly; other
    // errors pass unchanged. With 3 tries left the ending is "，剩余次数3次", with 0 it says that the
    // token is locked.
    if (text != "密码不正确") return text;
    if (triesLeft == 0) return text + "，错误次数已达上限，Dori已锁定";
    return text + "，剩余次数" + std::to_string(triesLeft) + "次";
}

}  // namespace handler_frame
