/*
 * Makes an RSA key, writes out its private half and encrypts PINs joined with a time stamp.
 */
#include "PinKey.h"

#include <chrono>
#include <fstream>

#include "Base64.h"
#include "TestKeys.h"

namespace e2e {

namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PinKey::PinKey() : m_key(fakes::generateRsaKey(2048)) {}

std::string PinKey::PrivatePem() const { return fakes::privateKeyPem(m_key.get()); }

void PinKey::WritePrivatePem(const std::string& path) const { std::ofstream(path, std::ios::binary) << PrivatePem(); }

std::string PinKey::Encrypt(const std::string& pin, long long ageMs) const {
    // PIN 1234 with age 500 at time 10000 gives "1234timestamp9500"; a negative age puts the stamp
    // in the future.
    const std::string plain = pin + "timestamp" + std::to_string(NowMs() - ageMs);
    return CBase64::Encode(fakes::rsaEncrypt(m_key.get(), plain));
}

}  // namespace e2e
