#pragma once

#include "Args.h"
#include "store/TokenStore.h"

namespace pellix::tool {

// init: makes the store's local CA, or what of it is missing, and issues
// its CRLs afresh. A store that does not exist yet is whole or absent
// afterwards: it is built in a folder of its own beside its place and
// renamed into it, so that a failure part way (a full disk) leaves no half
// store for the next init to pass over.
int cmdInit(const TokenStore& store, const Args& args);

}  // namespace pellix::tool
