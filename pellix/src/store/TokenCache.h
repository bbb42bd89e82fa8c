#pragma once

#include <string>

#include "store/Token.h"

namespace pellix::tokencache {

// Token files parsed once and kept, process-wide, for as long as the file
// stays the same: same device, inode, size, modification and change times,
// and the same store generation (raised by every holder of the store lock,
// in any process). Every write renames a new file into place, so a change
// gives the path another identity even from a writer that takes no lock;
// the generation covers an inode number reused within one clock tick.

// While nothing in the store has changed since the file was last found
// current (see StoreChanges), it is not even looked at.

// The token in the file of the store; throws "设备名称错误" when there is no
// such file.
Token load(const std::string& path, const std::string& storeDir, const std::string& lockFile);

// Drops what is kept for the file: this process has just changed it.
void forget(const std::string& path);

}  // namespace pellix::tokencache
