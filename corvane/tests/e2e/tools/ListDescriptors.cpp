// Writes the numbers of the descriptors it was started with, one a line, to
// the file named by its argument: what a program run by the service sees.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::set<int> open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return 1;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) open.insert(fd);
    }
    ::closedir(dir);
    std::ofstream out(argv[1]);
    for (int fd : open) out << fd << '\n';
    return out ? 0 : 1;
}
