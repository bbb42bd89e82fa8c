#pragma once

#include <string>

#include "store/TokenStore.h"

namespace pellix {

// Checks a PIN of an inserted token and counts the try on disk under the
// store lock: -1 when verified (tries reset, token marked verified), else
// the tries left with the last error set ("密码不正确", "PIN被锁死",
// "PIN长度错误", "设备名称错误").
int checkPin(const TokenStore& store, const std::string& id, const std::string& pin);

}  // namespace pellix
