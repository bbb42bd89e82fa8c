#pragma once

#include <initializer_list>
#include <string>

#include "CResult.h"
#include "jsonrpc/Value.h"

// The steps that the token methods share: building the result object,
// reading named parameters, turning encrypted PINs into plain ones, finding
// the selected token and checking a PIN on it. A step that fails has already
// put its answer into the result object; the method then returns it as is.
namespace handler_frame {

// A result object holding the method's name under "method".
jsonrpc::ValueMap NewResult(const std::string& method);

void PutAnswer(jsonrpc::ValueMap& result, int code, const std::string& message);
// Code 0 with "SUCCESS".
void PutSuccess(jsonrpc::ValueMap& result);
// Code 0 with the error table's own text for it.
void PutTableSuccess(jsonrpc::ValueMap& result);
// Code 1 with the key-access library's last error text.
void PutLibraryFailure(jsonrpc::ValueMap& result);
// The success answer, or the library failure answer.
void PutLibraryOutcome(jsonrpc::ValueMap& result, bool succeeded);
// The success answer with `key` = `value`, or the library failure answer
// without it.
void PutLibraryOutcome(jsonrpc::ValueMap& result, bool succeeded, const char* key, const std::string& value);
// A platform call's outcome: its code with its text, success included.
void PutOutcome(jsonrpc::ValueMap& result, const CResult& outcome);

// A required string parameter; a missing key or another type ends the
// request with the invalid-parameters fault.
const std::string& RequiredString(const jsonrpc::ValueMap& params, const std::string& key);
// Optional parameters: absent, the empty text or false; present, they must
// have the type, null included in the refusals.
std::string OptionalString(const jsonrpc::ValueMap& params, const std::string& key);
bool OptionalBoolean(const jsonrpc::ValueMap& params, const std::string& key);

// The protected encryption key of a double certificate: "encEncPri" and
// "encSessionKey" in its split form, else "encKey". The keys of the other
// form are never read and stay empty.
struct ProtectedKey {
    std::string encKey;
    std::string encEncPri;
    std::string encSessionKey;
};
ProtectedKey ReadProtectedKey(const jsonrpc::ValueMap& params, bool splitForm);

// When the request holds "encrypted", replaces each PIN text by the PIN it
// carries. Every text is decrypted before any is judged: one that does not
// decrypt wins over one that is too old.
bool EncryptedPinStep(const jsonrpc::ValueMap& params, std::initializer_list<std::string*> pins,
                      jsonrpc::ValueMap& result);

// The selected token's id; on failure the library's text with `failureCode`.
bool CurrentDeviceStep(std::string& deviceId, jsonrpc::ValueMap& result, int failureCode = 1);

enum class GateFailure { LibraryText, LockText };

// Goes on only when the token accepts the PIN. A refusal answers either the
// library's text or the lock text (tries left, or locked) with `failureCode`.
bool PinGate(const std::string& pin, const std::string& deviceId, jsonrpc::ValueMap& result, GateFailure failure,
             int failureCode = 1);

// The encrypted-PIN step, the current-device step and the PIN gate with the
// library's text: a PIN checked on the selected token.
bool CurrentTokenPinStep(const jsonrpc::ValueMap& params, std::string& pin, jsonrpc::ValueMap& result);

// The message for a refused PIN that left `triesLeft` tries.
std::string LockText(int triesLeft);

}  // namespace handler_frame
