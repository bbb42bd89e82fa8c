#include "store/TokenStore.h"

#include <algorithm>
#include <cstdlib>

#include "common/Failure.h"
#include "common/Texts.h"
#include "common/Files.h"
#include "store/TokenCache.h"

namespace pellix {

namespace {

constexpr char kTokenSuffix[] = ".token";

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

TokenStore::TokenStore(std::string dir) : dir_(std::move(dir)) {}

std::string TokenStore::defaultDir() {
    const std::string home = envOr("HOME", ".");
    const std::string data = envOr("XDG_DATA_HOME", home + "/.local/share");
    return envOr("PELLIX_STORE", data + "/pellix");
}

bool TokenStore::validId(const std::string& id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string TokenStore::tokenPath(const std::string& id) const {
    if (!validId(id)) throw Failure(text::kBadDeviceName);
    return dir_ + "/tokens/" + id + kTokenSuffix;
}

bool TokenStore::exists(const std::string& id) const { return validId(id) && files::isFile(tokenPath(id)); }

Token TokenStore::load(const std::string& id) const { return tokencache::load(tokenPath(id), dir_, lockFile()); }

void TokenStore::save(const Token& token) const {
    const std::string path = tokenPath(token.id);
    files::makeDirs(dir_ + "/tokens");
    files::writeAtomic(path, token.toJson());
    tokencache::forget(path);
}

void TokenStore::erase(const std::string& id) const {
    remove(id);
    files::removeDurably(tokenPath(id));
    tokencache::forget(tokenPath(id));
}

std::vector<std::string> TokenStore::listDir(const std::string& dir) const {
    std::vector<std::string> names;
    for (const std::string& name : files::entries(dir)) {
        if (name[0] != '.') names.push_back(name);  // not temporary files
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> TokenStore::allIds() const {
    std::vector<std::string> ids;
    for (const std::string& name : listDir(dir_ + "/tokens")) {
        if (!endsWith(name, kTokenSuffix)) continue;
        const std::string id = name.substr(0, name.size() - (sizeof(kTokenSuffix) - 1));
        if (validId(id)) ids.push_back(id);
    }
    return ids;
}

std::vector<TokenStore::Inserted> TokenStore::inserted() const {
    std::vector<Inserted> out;
    for (const std::string& id : listDir(insertedDir())) {
        if (!exists(id)) continue;
        const auto stamp = files::read(insertedDir() + "/" + id);
        if (stamp) out.push_back(Inserted{id, *stamp});
    }
    std::sort(out.begin(), out.end(), [](const Inserted& a, const Inserted& b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.id < b.id;
    });
    return out;
}

bool TokenStore::isInserted(const std::string& id) const {
    return validId(id) && exists(id) && files::read(insertedDir() + "/" + id).has_value();
}

void TokenStore::insert(const std::string& id) const {
    if (!exists(id)) throw Failure(text::kBadDeviceName);
    if (isInserted(id)) return;
    files::makeDirs(insertedDir());
    files::writeAtomic(insertedDir() + "/" + id, files::nowStamp());
}

void TokenStore::remove(const std::string& id) const {
    if (!validId(id)) throw Failure(text::kBadDeviceName);
    files::removeDurably(insertedDir() + "/" + id);
}

StoreLock TokenStore::lock() const {
    files::makeDirs(dir_);
    StoreLock lock(lockFile());
    // Every writer holds the lock, so a temporary file seen now was left by
    // one that died before its rename; it may hold a private key.
    files::removeTemporaries(dir_);
    return lock;
}

}  // namespace pellix
