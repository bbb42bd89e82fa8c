#pragma once

#include <string>
#include <vector>

namespace e2e {

// The whole text of a file; "" when it does not open.
std::string FileText(const std::string& path);
// How many times `part` occurs in `text`, without overlaps.
size_t Occurrences(const std::string& text, const std::string& part);

// Every "file: text" where one of `texts` occurs in a file under `dir`
// (searched recursively, links not followed); empty when none does.
std::vector<std::string> FilesContaining(const std::string& dir, const std::vector<std::string>& texts);

}  // namespace e2e
