#pragma once

#include <chrono>
#include <functional>

namespace pellix::test {

// Whether `condition` holds before `timeout` has passed; it is asked again
// every few milliseconds until then. A deadline far beyond the usual wait
// costs a passing test nothing and a loaded machine its failures.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace pellix::test
