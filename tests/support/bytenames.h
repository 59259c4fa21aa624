#pragma once

#include "platform/pathcodec.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Names that are not valid UTF-8 next to the name a lossy decoder turns each of them
// into (U+FFFD, bytes EF BF BD). An operation on one of them must touch that item only.
namespace ByteNames {

inline QList<QByteArray> all()
{
    return {"a\xFF", "a\xE9", "a\xC3", "a\xEF\xBF\xBD"};
}

// One row per name, column "name" (the bytes).
inline void addRows()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("0xFF") << QByteArray("a\xFF");
    QTest::newRow("0xE9") << QByteArray("a\xE9");
    QTest::newRow("lone 0xC3") << QByteArray("a\xC3");
    QTest::newRow("lossy spelling") << QByteArray("a\xEF\xBF\xBD");
}

inline bool writeBytes(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// Content of the file at path (bytes); empty when it cannot be read.
inline QByteArray readBytes(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

inline bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Makes every name in folder (bytes, no trailing slash) as a file holding its own name.
inline bool make(const QByteArray &folder)
{
    for (const QByteArray &name : all()) {
        if (!writeBytes(folder + '/' + name, name))
            return false;
    }
    return true;
}

// The entry names of folder, sorted.
inline QList<QByteArray> entries(const QByteArray &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The path of a name in folder as the program carries it.
inline QString path(const QByteArray &folder, const QByteArray &name)
{
    return PathCodec::decode(folder + '/' + name);
}

// The other names of the fixture are still in folder, each with its own content.
inline bool othersUntouched(const QByteArray &folder, const QByteArray &touched)
{
    for (const QByteArray &name : all()) {
        if (name != touched && readBytes(folder + '/' + name) != name)
            return false;
    }
    return true;
}

// Empties folder (an ASCII path), names Qt cannot spell included; QDir cannot remove them.
inline bool clear(const QString &folder)
{
    return QProcess::execute(QStringLiteral("find"),
                             {folder, QStringLiteral("-mindepth"), QStringLiteral("1"),
                              QStringLiteral("-delete")})
           == 0;
}

// What work returns when run in a child process in which every getxattrat call fails
// with the given errno, as on a kernel without it or in a sandbox that refuses it;
// nothing when the child could not be run. work must not need other threads.
inline std::optional<QByteArray> withoutGetxattrat(int refusal,
                                                   const std::function<QByteArray()> &work)
{
    constexpr unsigned getxattratCall = 464; // the same on every architecture
    int pipeFDs[2];
    if (::pipe2(pipeFDs, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFDs[0]);
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, getxattratCall, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(refusal) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
            || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(2);
        const QByteArray out = work();
        const bool written = ::write(pipeFDs[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFDs[1]);
    if (child < 0) {
        ::close(pipeFDs[0]);
        return std::nullopt;
    }
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(pipeFDs[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

} // namespace ByteNames
