#pragma once

#include <string>

#include "Handles.h"

namespace pellix {

// EVP_PKEY_sign, _encrypt or _decrypt.
using PkeyOperation = int (*)(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outLen, const unsigned char* in,
                              size_t inLen);

// Runs an initialised operation over `in`: asks for the output size, then
// fills the output. Throws `failure` when either step fails.
std::string runPkeyOperation(PkeyOperation operation, EVP_PKEY_CTX* ctx, const std::string& in, const char* failure);

}  // namespace pellix
