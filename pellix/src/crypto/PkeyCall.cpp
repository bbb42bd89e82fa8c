/*
 * Sizes, runs and trims a single EVP_PKEY operation on a context the caller has initialised.
 */
#include "crypto/PkeyCall.h"

#include "common/Failure.h"

namespace pellix {

std::string runPkeyOperation(PkeyOperation operation, EVP_PKEY_CTX* ctx, const std::string& in, const char* failure) {
    const auto* data = reinterpret_cast<const unsigned char*>(in.data());
    size_t len = 0;
    if (operation(ctx, nullptr, &len, data, in.size()) != 1) throw Failure(failure);
    std::string out(len, '\0');
    if (operation(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, data, in.size()) != 1)
        throw Failure(failure);
    // The size asked for is an upper bound: RSA-2048 decryption may announce 256 bytes and yield
    // 5.
    out.resize(len);
    return out;
}

}  // namespace pellix
