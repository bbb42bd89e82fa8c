#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pellix::files {

// Writes a temporary file beside the target, syncs it and renames it into
// place, then syncs the folder: readers see the old or the new content only.
void writeAtomic(const std::string& path, const std::string& data);

std::optional<std::string> read(const std::string& path);
// The rest of an open file.
std::optional<std::string> readAll(int fd);
// Whether a regular file is there, without reading it.
bool isFile(const std::string& path);

// Creates the folder and its missing parents, owner-only.
void makeDirs(const std::string& path);

// The names in a folder, "." and ".." left out; none when it cannot be read.
std::vector<std::string> entries(const std::string& dir);

// Removes the temporary files that writeAtomic left in `dir` and in the
// folders below it: only safe while no write can be under way.
void removeTemporaries(const std::string& dir);

// Removes a file and syncs its folder; a missing file is not an error.
void removeDurably(const std::string& path);

// The time now as zero-padded nanoseconds since the epoch, so that the
// stamps that name the store's events order as texts.
std::string nowStamp();

}  // namespace pellix::files
