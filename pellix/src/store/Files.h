#pragma once

#include <optional>
#include <string>

namespace pellix::files {

// Writes a temporary file beside the target, syncs it and renames it into
// place, then syncs the folder: readers see the old or the new content only.
void writeAtomic(const std::string& path, const std::string& data);

std::optional<std::string> read(const std::string& path);

// Creates the folder and its missing parents, owner-only.
void makeDirs(const std::string& path);

// Removes a file and syncs its folder; a missing file is not an error.
void removeDurably(const std::string& path);

}  // namespace pellix::files
