/*
 * Reads whole files as bytes and searches them for exact texts, in one string or through a folder
 * tree.
 */
#include "LogScan.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace e2e {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Going on behind the whole match avoids overlaps: "aa" is found once in "aaa" and twice in
    // "aaaa". An empty part would never move the search on, so it must not be passed.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::vector<std::string> FilesContaining(const std::string& dir, const std::vector<std::string>& texts) {
    std::vector<std::string> hits;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // Links lead out of the folder (the service binary is one).
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        const std::string content = FileText(entry.path().string());
        // A file gives one hit per text it contains, however often that text occurs.
        for (const auto& text : texts)
            if (content.find(text) != std::string::npos) hits.push_back(entry.path().string() + ": " + text);
    }
    return hits;
}

}  // namespace e2e
