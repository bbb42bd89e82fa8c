#include "store/TokenCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "common/Failure.h"
#include "common/Texts.h"
#include "common/UniqueFd.h"
#include "common/Files.h"
#include "store/StoreChanges.h"
#include "store/StoreLock.h"

namespace pellix::tokencache {

namespace {

// Enough for every token of a few stores; past it the cache starts over.
constexpr size_t kMaxEntries = 64;

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    explicit Identity(const struct stat& st)
        : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim), changed(st.st_ctim) {}

    bool operator==(const Identity& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

struct Entry {
    Identity identity;
    uint64_t generation;
    Token token;
    uint64_t checkedAt = 0;  // store changes epoch when last found current
};

std::mutex g_mutex;
std::map<std::string, Entry> g_entries;

// Reads the file and its identity from one open descriptor, so that the
// two belong to the same file even when it is replaced meanwhile.
Entry readEntry(const std::string& path, uint64_t generation) {
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) throw Failure(text::kBadDeviceName);
    UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw Failure(text::kBadDeviceName);
    const auto json = files::readAll(fd.get());
    if (!json) throw Failure(text::kBadDeviceName);
    return Entry{Identity(st), generation, Token::fromJson(*json)};
}

}  // namespace

Token load(const std::string& path, const std::string& storeDir, const std::string& lockFile) {
    // Asked first: a change made after this call moves the epoch again.
    const uint64_t epoch = storechanges::epoch(storeDir);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto it = g_entries.find(path);
        if (it != g_entries.end() && it->second.checkedAt == epoch) return it->second.token;
    }
    // Read before the file: a change made after this read raises it again.
    const uint64_t generation = StoreLock::generation(lockFile);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw Failure(text::kBadDeviceName);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto it = g_entries.find(path);
        if (it != g_entries.end() && it->second.generation == generation && it->second.identity == Identity(st)) {
            it->second.checkedAt = epoch;
            return it->second.token;
        }
    }
    Entry entry = readEntry(path, generation);  // parsed outside the lock
    entry.checkedAt = epoch;
    Token token = entry.token;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_entries.size() >= kMaxEntries) g_entries.clear();
    g_entries.insert_or_assign(path, std::move(entry));
    return token;
}

void forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_entries.erase(path);
}

}  // namespace pellix::tokencache
