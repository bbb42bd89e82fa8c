/*
 * File helpers for a store that has to survive a crash in the middle of a change. A write goes
 * through a temporary file that is synced and then renamed over the target, and the folder is
 * synced last so that the new name lasts as well. Failing system calls on the writing side become
 * a Failure built from errno, while the reading side answers with an empty result.
 */
#include "common/Files.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Failure.h"
#include "common/Texts.h"
#include "common/UniqueFd.h"

namespace pellix::files {

namespace {

constexpr char kTemporaryPrefix[] = ".tmp-";

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// `fd` as returned by the call that opened `path` while `doing` it.
UniqueFd adopt(int fd, const char* doing, const std::string& path) {
    // systemFailure reads errno, so nothing may run between the opening call and this test that
    // could change it.
    if (fd < 0) throw systemFailure(text::kInternal, doing, path);
    return UniqueFd(fd);
}

std::string parentOf(const std::string& path) {
    // "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncDir(const std::string& dir) {
    UniqueFd fd = adopt(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), "opening the folder", dir);
    ::fsync(fd.get());
}

void writeAll(int fd, const std::string& data, const std::string& path) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of nothing sets no errno; without a value here the logged reason would name some
        // earlier error.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) throw systemFailure(text::kNoSpace, "writing", path);
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void writeAtomic(const std::string& path, const std::string& data) {
    const std::string dir = parentOf(path);
    // Beside the target, because rename cannot cross file systems. mkostemp replaces the X's in
    // place, so tmpl holds the real name afterwards.
    std::string tmpl = dir + "/" + kTemporaryPrefix + "XXXXXX";
    // Made owner-only (mode 0600).
    UniqueFd fd = adopt(::mkostemp(tmpl.data(), O_CLOEXEC), "making a temporary file beside", path);
    try {
        writeAll(fd.get(), data, path);
        // Synced before the rename: otherwise a crash could leave the target's name on content
        // that never reached the disk.
        if (::fsync(fd.get()) != 0) throw systemFailure(text::kNoSpace, "writing", path);
        fd.reset();
        if (::rename(tmpl.c_str(), path.c_str()) != 0) throw systemFailure(text::kInternal, "renaming into", path);
    } catch (...) {
        ::unlink(tmpl.c_str());
        throw;
    }
    syncDir(dir);
}

std::optional<std::string> read(const std::string& path) {
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file and one that may not be opened look the same to the caller.
    if (raw < 0) return std::nullopt;
    UniqueFd fd(raw);
    return readAll(fd.get());
}

std::optional<std::string> readAll(int fd) {
    std::string out;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void makeDirs(const std::string& path) {
    if (path.empty()) throw Failure(text::kBadParam);
    size_t pos = 0;
    do {
        // Searching from pos + 1 steps over a leading slash: "/a/b" makes "/a" and then, with pos
        // at npos, the whole path. Folders already there are passed over through EEXIST.
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw systemFailure(text::kInternal, "making the folder", part);
    } while (pos != std::string::npos);
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
    if (!d) return names;
    while (const dirent* entry = ::readdir(d.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

void removeTemporaries(const std::string& dir) {
    for (const std::string& name : entries(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a link to a folder is not descended into. An entry that
        // has vanished since the listing is skipped.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            removeTemporaries(path);
        else if (S_ISREG(st.st_mode) && name.rfind(kTemporaryPrefix, 0) == 0)
            ::unlink(path.c_str());
    }
}

void removeDurably(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return;
        throw systemFailure(text::kInternal, "removing", path);
    }
    syncDir(parentOf(path));
}

void renameDurably(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw systemFailure(text::kInternal, "renaming " + from + " to", to);
    syncDir(parentOf(to));
}

std::string nowStamp() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    char buf[32];
    // The largest 64-bit count has 19 digits, so 20 places always pad. Unpadded, "10" would sort
    // before "9".
    std::snprintf(buf, sizeof buf, "%020lld", static_cast<long long>(ns));
    return buf;
}

}  // namespace pellix::files
