/*
 * Stores a colour label, 1 to 7, as a colour name within a comma-separated tag list in an extended
 * attribute of the item. Reading turns the list into the number of its first colour name, or 0 for
 * none; writing reads the list, takes its colour names out and puts the new one last.
 * labelNumberAt asks relative to an open folder and falls back to the full path. A symbolic link
 * is not followed, so a label belongs to the link itself.
 */
#include "platform/filelabels.h"

#include "platform/pathcodec.h"

#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace FileLabels {

namespace {
const char *const colourNames[] = {"Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};

QStringList tagsIn(const char *buffer, ssize_t n)
{
    // Covers a failed read (-1) as well as an empty attribute: both count as no tags.
    if (n <= 0)
        return {};
    return QString::fromUtf8(buffer, n).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QStringList readTags(const char *path)
{
    char buffer[4096];
    return tagsIn(buffer, lgetxattr(path, attributeName, buffer, sizeof buffer));
}

// Tags that name no colour are passed over: "Work, red,Blue" gives 0 for Work, then 6 for red, and
// Blue is not looked at.
int firstColour(const QStringList &tags)
{
    for (const QString &tag : tags) {
        if (const int n = numberForName(tag))
            return n;
    }
    return 0;
}

// getxattrat (Linux 6.13) has the same number on every architecture.
#ifdef SYS_getxattrat
constexpr long getxattratCall = SYS_getxattrat;
#else
constexpr long getxattratCall = 464;
#endif
// Set once the kernel has said it has no getxattrat.
std::atomic<bool> noGetxattrat{false};

ssize_t readAttributeAt(int folderFD, const char *name, char *buffer, size_t size)
{
    struct {
        std::uint64_t value;
        std::uint32_t size;
        std::uint32_t flags;
    } args{std::uint64_t(reinterpret_cast<std::uintptr_t>(buffer)), std::uint32_t(size), 0};
    return ::syscall(getxattratCall, folderFD, name, AT_SYMLINK_NOFOLLOW, attributeName, &args,
                     sizeof args);
}
} // namespace

QString colourName(int number)
{
    if (number < 1 || number > 7)
        return {};
    return QString::fromLatin1(colourNames[number - 1]);
}

int numberForName(const QString &name)
{
    const QString trimmed = name.trimmed();
    for (int i = 0; i < 7; ++i) {
        if (trimmed.compare(QLatin1String(colourNames[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

int labelNumber(const QString &path)
{
    return labelNumber(PathCodec::encode(path));
}

int labelNumber(const QByteArray &nativePath)
{
    return labelNumber(nativePath.constData());
}

int labelNumber(const char *nativePath)
{
    return firstColour(readTags(nativePath));
}

int labelNumberAt(int folderFD, const QByteArray &nativeFolder, const char *name)
{
    char buffer[4096];
    if (!noGetxattrat.load(std::memory_order_relaxed)) {
        const ssize_t n = readAttributeAt(folderFD, name, buffer, sizeof buffer);
        // A sandbox may refuse a call it does not know with EPERM: that entry is read
        // by its path, the next one tries again.
        if (n >= 0 || (errno != ENOSYS && errno != EPERM))
            return firstColour(tagsIn(buffer, n));
        // ENOSYS holds for the whole process, so later calls on any thread skip the attempt;
        // relaxed order is enough, as a thread that misses the flag only tries once more.
        if (errno == ENOSYS)
            noGetxattrat.store(true, std::memory_order_relaxed);
    }
    // The path is put together in a buffer of this thread: listings read labels for
    // every entry and a fresh allocation each time shows.
    thread_local std::vector<char> path;
    const size_t folderLength = size_t(nativeFolder.size()), nameLength = std::strlen(name);
    // No slash is added, so nativeFolder must end in one: "/a/" and "b" need 3 + 1 + 1 bytes, the
    // last for the terminating zero.
    path.resize(folderLength + nameLength + 1);
    std::memcpy(path.data(), nativeFolder.constData(), folderLength);
    std::memcpy(path.data() + folderLength, name, nameLength + 1);
    return labelNumber(path.data());
}

Status setLabelNumber(const QString &path, int number)
{
    const QByteArray native = PathCodec::encode(path);
    QStringList tags;
    for (const QString &tag : readTags(native.constData())) {
        if (numberForName(tag) == 0)
            tags << tag.trimmed();
    }
    // Any other number, such as 0, adds no colour and so clears the label.
    if (number >= 1 && number <= 7)
        tags << colourName(number);
    int rc;
    if (tags.isEmpty()) {
        rc = lremovexattr(native.constData(), attributeName);
        // The attribute was not there, which is already the state asked for.
        if (rc != 0 && errno == ENODATA)
            rc = 0;
    } else {
        const QByteArray value = tags.join(QLatin1Char(',')).toUtf8();
        rc = lsetxattr(native.constData(), attributeName, value.constData(), value.size(), 0);
    }
    if (rc != 0)
        return Status::failure(errnoDescription(errno));
    return {};
}

} // namespace FileLabels
