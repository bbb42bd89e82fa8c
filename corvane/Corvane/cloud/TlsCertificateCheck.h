#pragma once

#include <string>

#include "ByteArray.h"

// Why the first certificate of `pem` cannot serve the TLS endpoint of
// `domain` with the private key of `keyPem`: not a PEM certificate, issued
// for another name, not valid now, or made for another key. Empty when it
// can.
std::string TlsCertificateUnfitness(const ByteArray& pem, const std::string& domain, const std::string& keyPem);
