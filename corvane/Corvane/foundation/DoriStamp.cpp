/*
 * Turns the key-access library's out-parameter call into one returned value, dropping partly
 * filled fields on failure.
 */
#include "DoriStamp.h"

#include "Pellix.h"

std::optional<DoriStamp> ReadDoriStamp() {
    DoriStamp stamp;
    if (!ZKDGetDoriStampImg(stamp.width, stamp.height, stamp.name, stamp.image, stamp.kind, stamp.sealInfo))
        return std::nullopt;
    return stamp;
}
