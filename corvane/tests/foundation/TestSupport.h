#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include <openssl/types.h>

#include "support/TempDir.h"
#include "TestKeys.h"
#include "utils.h"

namespace testsupport {

using fakes::generateRsaKey;
using fakes::privateKeyPem;
using fakes::publicKeyPem;
using fakes::rsaEncrypt;

// A 2048-bit RSA key made once per test run (key generation is slow).
EVP_PKEY* sharedRsaKey();

// A self-signed certificate valid from `notBefore` to `notAfter`.
X509Ptr makeCertificate(time_t notBefore, time_t notAfter);
std::string certificatePem(X509* cert);
// Base64 of the DER form; lineWidth > 0 breaks the text into lines.
std::string certificateBase64(X509* cert, size_t lineWidth = 0);

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

// Temporary folders come from the shared test fakes.
using TempDir = pellix::test::TempDir;

}  // namespace testsupport
