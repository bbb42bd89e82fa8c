#pragma once

#include <string>

namespace pellix {

// A PIN as kept on the token: PBKDF2-HMAC-SHA256 with a random salt.
struct PinRecord {
    std::string salt;
    std::string hash;
    int iterations = 0;
};

namespace pin {

inline constexpr size_t kMaxLength = 16;

PinRecord hash(const std::string& pin);
bool matches(const PinRecord& record, const std::string& pin);
// Rules for a PIN being set: 6 to 16 characters.
void checkNew(const std::string& pin);

}  // namespace pin
}  // namespace pellix
