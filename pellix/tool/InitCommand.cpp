#include "InitCommand.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <utility>

#include "common/Failure.h"
#include "common/Files.h"
#include "common/Texts.h"

namespace pellix::tool {

namespace {

// A folder removed with all it holds when the object goes, unless kept.
class FolderUnlessKept {
public:
    explicit FolderUnlessKept(std::string path) : path_(std::move(path)) {}
    ~FolderUnlessKept() {
        std::error_code ignored;
        if (!kept_) std::filesystem::remove_all(path_, ignored);
    }
    FolderUnlessKept(const FolderUnlessKept&) = delete;
    FolderUnlessKept& operator=(const FolderUnlessKept&) = delete;

    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void completeInPlace(const TokenStore& store) {
    StoreLock lock = store.lock();
    store.ca().initialise();
}

// Builds the store in a fresh folder beside its place and renames it in;
// false, and nothing left, when another process made the store meanwhile.
bool buildBesideAndRenameIn(const std::string& dir) {
    const std::filesystem::path place(dir);
    files::makeDirs(place.parent_path().empty() ? "." : place.parent_path().string());
    std::string fresh = (place.parent_path() / ("." + place.filename().string() + ".new-XXXXXX")).string();
    if (::mkdtemp(fresh.data()) == nullptr) throw Failure(errno == ENOSPC ? text::kNoSpace : text::kInternal);
    FolderUnlessKept cleanup(fresh);
    completeInPlace(TokenStore(fresh));
    try {
        files::renameDurably(fresh, dir);
    } catch (const Failure&) {
        if (pathExists(dir)) return false;
        throw;
    }
    cleanup.keep();
    return true;
}

}  // namespace

int cmdInit(const TokenStore& store, const Args& args) {
    args.expectPositional(0);
    // Without a trailing slash, which would name the folder's inside rather
    // than its place.
    std::filesystem::path place = std::filesystem::path(store.dir()).lexically_normal();
    if (!place.has_filename()) place = place.parent_path();
    const std::string dir = place.string();
    if (pathExists(dir) || !buildBesideAndRenameIn(dir)) completeInPlace(store);
    std::cout << "store ready: " << store.dir() << "\n";
    return 0;
}

}  // namespace pellix::tool
