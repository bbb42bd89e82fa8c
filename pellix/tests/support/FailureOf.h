#pragma once

#include <functional>
#include <string>

#include "common/Failure.h"

namespace pellix::test {

// The text of the Failure that `call` throws; "" when it throws none.
inline std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& e) {
        return e.what();
    }
    return "";
}

}  // namespace pellix::test
