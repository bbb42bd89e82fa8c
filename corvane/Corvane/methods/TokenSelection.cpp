#include "TokenSelection.h"

std::unique_lock<std::mutex> HoldTokenSelection() {
    // Never destroyed: a job may hold it while exit runs.
    static std::mutex* selection = new std::mutex;
    return std::unique_lock<std::mutex>(*selection);
}
