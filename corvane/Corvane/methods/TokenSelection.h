#pragma once

#include <mutex>

// The key-access library signs with whichever token is selected when it
// signs. A job checks that its own token is selected before and after each
// signature, and a client could select another token and back between the
// two checks; so the checks and the signature hold this lock, and so does
// every selection a client makes, which therefore waits for the step.
std::unique_lock<std::mutex> HoldTokenSelection();
