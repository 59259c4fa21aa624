#pragma once

#include "platform/copyengine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

// Real file-system fixtures for copy and transfer tests: small tmpfs mounts (root only),
// bind mounts, and the output of the system's own tools to compare metadata with.
namespace FsFixture {

// Wraps the real engine: exchanges can be made to fail with a chosen error, and a hook
// runs before each item is copied (another program acting at that moment).
class HookedEngine : public CopyEngine
{
public:
    explicit HookedEngine(int exchangeError = 0) : m_error(exchangeError) {}
    std::function<void(const QString &target)> beforeCopy;
    // Runs before each rename, with its target.
    std::function<void(const QString &target)> beforeRename;
    // Runs on the copying thread before each status callback, with the bytes done.
    std::function<void(qint64 copiedOfFile)> onStatus;
    int copyItem(const QString &s, const QString &t, const StatusCallback &cb) override
    {
        if (beforeCopy)
            beforeCopy(t);
        if (!onStatus)
            return native().copyItem(s, t, cb);
        return native().copyItem(s, t, [this, &cb](qint64 copied) {
            onStatus(copied);
            return !cb || cb(copied);
        });
    }
    int copyItemIntoHiddenFolder(const QString &s, const QString &t, unsigned char type,
                                 const StatusCallback &cb, Run &run) override
    {
        if (beforeCopy)
            beforeCopy(t);
        if (!onStatus)
            return native().copyItemIntoHiddenFolder(s, t, type, cb, run);
        return native().copyItemIntoHiddenFolder(
            s, t, type,
            [this, &cb](qint64 copied) {
                onStatus(copied);
                return !cb || cb(copied);
            },
            run);
    }
    int createFolder(const QString &t, Run &run) override { return native().createFolder(t, run); }
    int copyFolderMetadata(const QString &s, const QString &t, Run &run) override
    {
        return native().copyFolderMetadata(s, t, run);
    }
    int renameNoReplace(const QString &a, const QString &b) override
    {
        if (beforeRename)
            beforeRename(b);
        return native().renameNoReplace(a, b);
    }
    int exchange(const QString &a, const QString &b) override
    {
        return m_error ? m_error : native().exchange(a, b);
    }
    int removeTree(const QString &p, bool own) override { return native().removeTree(p, own); }

private:
    int m_error;
};

// Output of a command (stdout only), or a null array when it could not run.
inline QByteArray run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

// Mounts a tmpfs of the given size at path (made if missing). False when this process
// may not mount (not root, or a container without the capability).
inline bool mountTmpfs(const QString &path, const QByteArray &size)
{
    QDir().mkpath(path);
    const QByteArray options = "size=" + size;
    return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData())
           == 0;
}

// Makes an ext4 file system of the given size ("256M") in the file image and mounts it at
// path (made if missing) through a loop device, with extra mount options ("grpid"). False
// where this process may not: not root, no mkfs.ext4, no loop devices.
inline bool mountExt4Image(const QString &image, const QString &path, const QString &size,
                           const QString &options = {})
{
    if (::geteuid() != 0)
        return false;
    QDir().mkpath(path);
    int status = -1;
    run(QStringLiteral("truncate"), {QStringLiteral("-s"), size, image}, &status);
    if (status != 0)
        return false;
    run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}, &status);
    if (status != 0)
        return false;
    const QString all = options.isEmpty() ? QStringLiteral("loop")
                                          : QStringLiteral("loop,") + options;
    run(QStringLiteral("mount"), {QStringLiteral("-o"), all, image, path}, &status);
    return status == 0;
}

inline bool bindMount(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    return ::mount(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), nullptr,
                   MS_BIND, nullptr)
           == 0;
}

inline void unmount(const QString &path)
{
    ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}

// Writes size bytes of a pattern that differs at every offset (so swapped or repeated
// chunks show up).
inline QByteArray pattern(qint64 size, int seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Names in folder (hidden included) that start with prefix.
inline QStringList entriesStartingWith(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden
                                                                   | QDir::System
                                                                   | QDir::NoDotAndDotDot);
}

// Every leftover temporary of ours below folder.
inline QStringList leftoverTemporaries(const QString &folder)
{
    QStringList found;
    const QByteArray out = run(QStringLiteral("find"),
                               {folder, QStringLiteral("-name"), QStringLiteral(".tx-*")});
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            found << QString::fromLocal8Bit(line);
    }
    return found;
}

inline bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace FsFixture
