#pragma once

#include <functional>
#include <string>

#include "store/TokenStore.h"

namespace pellix {

// Checks a PIN of an inserted token and counts the try on disk under the
// store lock: -1 when verified (tries reset, token marked verified), else
// the tries left with the last error set ("密码不正确", "PIN被锁死",
// "PIN长度错误", "设备名称错误"). A store that cannot take the counted try
// fails the check ("空间不足") and leaves the token unverified.
int checkPin(const TokenStore& store, const std::string& id, const std::string& pin);

// The same check; when the PIN is verified, `change` alters the token in the
// same hold of the store lock, so that no other writer, in this process or
// another, can come between the check and the change.
int checkPinThenChange(const TokenStore& store, const std::string& id, const std::string& pin,
                       const std::function<void(Token&)>& change);

// One counted try of `entry` against `record`, whose counter `triesLeft`
// belongs to `token`: the lowered counter is saved before the comparison, so
// that no try goes uncounted; a failing save throws before any comparison.
// On a match the counter is back at `maxTries`, for the caller to save.
// Called with the store lock held.
bool countedMatch(const TokenStore& store, Token& token, int& triesLeft, int maxTries, const PinRecord& record,
                  const std::string& entry);

}  // namespace pellix
