// The least any stat'ing listing does, as a plain program without Qt (no library start-up
// to pay for): readdir, fstatat of each name relative to the folder, and a byte-order sort
// of the names, the status reads spread over T threads. For bench/run.sh. With "labels",
// also one read of the colour-label attribute per name by its path, as a listing with
// its label pass does.
//   tx_floor DIR T [labels]   (prints the item count)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "labels"))
        return 2;
    const bool labels = argc == 4;
    const std::string folder = std::string(argv[1]) + '/';
    const int threads = std::max(1, std::atoi(argv[2]));
    const int fd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir)
        return 1;
    std::vector<std::string> names;
    while (const struct dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    std::vector<struct stat> status(names.size());
    auto statRange = [&](size_t from, size_t to) {
        char value[256];
        for (size_t i = from; i < to; ++i) {
            ::fstatat(fd, names[i].c_str(), &status[i], AT_SYMLINK_NOFOLLOW);
            if (labels)
                ::lgetxattr((folder + names[i]).c_str(), "user.xdg.tags", value, sizeof value);
        }
    };
    const size_t chunk = (names.size() + size_t(threads) - 1) / size_t(threads);
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < size_t(threads); ++t)
        helpers.emplace_back(statRange, std::min(names.size(), t * chunk),
                             std::min(names.size(), (t + 1) * chunk));
    statRange(0, std::min(names.size(), chunk));
    for (std::thread &helper : helpers)
        helper.join();
    std::sort(names.begin(), names.end());
    ::closedir(dir);
    std::printf("%zu\n", names.size());
    return 0;
}
