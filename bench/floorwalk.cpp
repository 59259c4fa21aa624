// The least any stat'ing listing does, as a plain program without Qt (no library start-up
// to pay for), doing the work ours does: readdir, fstatat of each name relative to the
// folder, an ICU sort key per name (numeric, case-insensitive, English rules, as ours
// collates) and a sort by those keys, the status reads spread over T threads. For
// bench/run.sh. With "labels", also one read of the colour-label attribute per name, as
// ours reads it: relative to the folder where the kernel has getxattrat (Linux 6.13),
// by path where it has not.
//   tx_floor DIR T [labels]   (prints the item count)
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr const char *labelAttribute = "user.xdg.tags";
#ifdef SYS_getxattrat
constexpr long getxattratCall = SYS_getxattrat;
#else
constexpr long getxattratCall = 464;
#endif

ssize_t readLabel(int folder, const std::string &folderPath, const std::string &name, bool at,
                  char *buffer, size_t size)
{
    if (at) {
        struct {
            std::uint64_t value;
            std::uint32_t size;
            std::uint32_t flags;
        } args{std::uint64_t(reinterpret_cast<std::uintptr_t>(buffer)), std::uint32_t(size), 0};
        return ::syscall(getxattratCall, folder, name.c_str(), AT_SYMLINK_NOFOLLOW, labelAttribute,
                         &args, sizeof args);
    }
    return ::lgetxattr((folderPath + name).c_str(), labelAttribute, buffer, size);
}

} // namespace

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
    // Whether this kernel reads attributes relative to a folder.
    bool at = false;
    if (labels && !names.empty()) {
        char probe[256];
        at = readLabel(fd, folder, names.front(), true, probe, sizeof probe) >= 0
             || errno != ENOSYS;
    }
    std::vector<struct stat> status(names.size());
    auto statRange = [&](size_t from, size_t to) {
        char value[256];
        for (size_t i = from; i < to; ++i) {
            ::fstatat(fd, names[i].c_str(), &status[i], AT_SYMLINK_NOFOLLOW);
            if (labels)
                readLabel(fd, folder, names[i], at, value, sizeof value);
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

    UErrorCode error = U_ZERO_ERROR;
    UCollator *collator = ucol_open("en_US", &error);
    if (U_FAILURE(error))
        return 1;
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &error);
    ucol_setStrength(collator, UCOL_SECONDARY);
    std::vector<std::pair<std::string, size_t>> keys(names.size());
    std::vector<UChar> text;
    for (size_t i = 0; i < names.size(); ++i) {
        int32_t length = 0;
        UErrorCode err = U_ZERO_ERROR;
        text.resize(names[i].size() + 1);
        u_strFromUTF8Lenient(text.data(), int32_t(text.size()), &length, names[i].data(),
                             int32_t(names[i].size()), &err);
        std::string &key = keys[i].first;
        key.resize(64);
        int32_t need = ucol_getSortKey(collator, text.data(), length,
                                       reinterpret_cast<uint8_t *>(key.data()),
                                       int32_t(key.size()));
        if (need > int32_t(key.size())) {
            key.resize(size_t(need));
            need = ucol_getSortKey(collator, text.data(), length,
                                   reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
        }
        key.resize(size_t(std::max(need, 1)) - 1);
        keys[i].second = i;
    }
    std::sort(keys.begin(), keys.end());
    ucol_close(collator);
    ::closedir(dir);
    std::printf("%zu\n", names.size());
    return 0;
}
