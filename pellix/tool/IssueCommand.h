#pragma once

#include "Args.h"
#include "store/TokenStore.h"

namespace pellix::tool {

// issue --csr FILE [--years N] [--enc]: the local CA certifies a request.
// Prints "cert=" and the Base64 DER certificate for the request's subject
// and key; with --enc also "encCert=" for a fresh encryption key of the
// same algorithm, and that key protected for the request's key in each
// form the token imports: "encPrivate=" (CMS) with "encSessionKey=" and
// "encEncPri=" (split) for RSA, "envelopData=" for SM2.
int cmdIssue(const TokenStore& store, const Args& args);

}  // namespace pellix::tool
