#include "TokenSelection.h"

std::unique_lock<std::mutex> HoldTokenSelection() {
    static std::mutex selection;
    return std::unique_lock<std::mutex>(selection);
}
