/*
 * Derives and checks PIN hashes. hash draws a new salt and stores it with the iteration count
 * beside the result; matches repeats the derivation with those stored values and compares.
 * checkNew is separate, and hash does not call it, so a caller setting a PIN has to call it first.
 */
#include "store/Pin.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "common/Failure.h"
#include "common/Texts.h"

namespace pellix::pin {

namespace {

// Used for new records only. Existing ones are checked with their own count, so this can change
// without making them invalid.
constexpr int kIterations = 100000;
constexpr size_t kSaltLength = 16;
constexpr size_t kHashLength = 32;

std::string derive(const std::string& pin, const std::string& salt, int iterations) {
    std::string out(kHashLength, '\0');
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw Failure(text::kInternal);
    return out;
}

}  // namespace

PinRecord hash(const std::string& pin) {
    PinRecord record;
    record.salt.assign(kSaltLength, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(record.salt.data()), static_cast<int>(kSaltLength)) != 1)
        throw Failure(text::kInternal);
    record.iterations = kIterations;
    record.hash = derive(pin, record.salt, record.iterations);
    return record;
}

bool matches(const PinRecord& record, const std::string& pin) {
    // A default PinRecord has 0 iterations and so matches no PIN. The length must be checked
    // before the comparison, which reads 32 bytes from both sides.
    if (record.iterations <= 0 || record.hash.size() != kHashLength) return false;
    const std::string candidate = derive(pin, record.salt, record.iterations);
    // The time this takes does not depend on where the first difference is.
    return CRYPTO_memcmp(candidate.data(), record.hash.data(), kHashLength) == 0;
}

void checkNew(const std::string& pin) {
    // 5 bytes are too short and 17 too long; 6 and 16 both pass.
    if (pin.size() < 6) throw Failure(text::kPinTooShort);
    if (pin.size() > kMaxLength) throw Failure(text::kPinLength);
}

}  // namespace pellix::pin
