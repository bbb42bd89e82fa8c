#pragma once

#include <optional>
#include <string>

// The token's current stamp, as the key-access library reads it.
struct DoriStamp {
    int width = 0;
    int height = 0;
    std::string name;
    std::string image;  // Base64
    int kind = 0;
    std::string sealInfo;

    // A structured seal carries its seal information (kinds 1 and 2).
    bool IsStructured() const { return kind == 1 || kind == 2; }
};

// The current stamp, or nothing with the library's last error set.
std::optional<DoriStamp> ReadDoriStamp();
