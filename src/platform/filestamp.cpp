/*
 * Makes stamps out of stat results, taken from an open descriptor or from a path, and decides
 * whether two stamps mean the same data.
 */
#include "platform/filestamp.h"

#include "platform/pathcodec.h"

#include <sys/stat.h>

FileStamp FileStamp::of(const struct stat &st)
{
    // 2 s and 5 ns become 2000000005, so times compare as single integers.
    auto ns = [](const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                     ns(st.st_mtim),     ns(st.st_ctim),     quint64(st.st_nlink)};
}

bool FileStamp::sameDataAs(const FileStamp &later) const
{
    if (later == *this)
        return true;
    // A drop from two names to one still counts as a change, since links is then 1.
    return later.links == 0 && later.device == device && later.inode == inode && later.size == size
           && later.modified == modified;
}

std::optional<FileStamp> FileStamp::ofDescriptor(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return of(st);
}

std::optional<FileStamp> FileStamp::ofItem(const QString &path)
{
    struct stat st;
    if (::lstat(PathCodec::encode(path).constData(), &st) != 0)
        return std::nullopt;
    return of(st);
}
