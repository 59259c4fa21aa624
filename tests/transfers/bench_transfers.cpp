// Benchmark driver for bench/transfers.sh: runs the transfer worker on its own, with no
// window, or writes the benchmark's fixtures.
//   transfers_bench copy|move SOURCE DEST_FOLDER
//   transfers_bench timed-copy SOURCE DEST_FOLDER   (copy, sync; prints the seconds)
//   transfers_bench timed-run PROGRAM ARGS... DEST  (runs it, sync; prints the seconds)
// The sync is of the destination's file system only (as `sync -f` does), for both sides:
// a global sync would also wait for whatever else the machine has to write.
//   transfers_bench tree FOLDER COUNT SIZE       (COUNT files of SIZE bytes, nested)
// The timed forms measure the copy as the running file manager does it, without the
// start-up of this process (loading Qt), and the reference the same way from the moment
// it is started, so both sides are timed by one clock with the same overheads.
#include "platform/pathcodec.h"
#include "transfers/transferworker.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Flushes the file system that holds path, as `sync -f path` does.
void syncFileSystemOf(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        ::sync();
        return;
    }
    ::syncfs(fd);
    ::close(fd);
}

double seconds()
{
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The last argument is the destination whose file system is synced.
int timedRun(int argc, char **argv)
{
    const double start = seconds();
    pid_t pid;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return 127;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    syncFileSystemOf(argv[argc - 1]);
    std::printf("%.6f\n", seconds() - start);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "timed-run") == 0)
        return timedRun(argc - 2, argv + 2);
    // No application object: the worker needs none, and the file manager that runs it has
    // its own already, so making one here would only add to the start-up measured.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << PathCodec::decode(QByteArray(argv[i]));
    if (args.size() == 5 && args[1] == QLatin1String("tree")) {
        const QString root = args[2];
        const int count = args[3].toInt();
        const QByteArray bytes(args[4].toInt(), 'x');
        for (int i = 0; i < count; ++i) {
            // 20 folders of 10 subfolders: about 100 files per leaf folder for 20,000.
            const QString folder =
                QStringLiteral("%1/d%2/s%3").arg(root).arg(i % 20).arg((i / 20) % 10);
            if (i < 200)
                QDir().mkpath(folder);
            QFile f(QStringLiteral("%1/f%2.dat").arg(folder).arg(i));
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return 1;
        }
        return 0;
    }
    const bool timed = args.size() == 4 && args[1] == QLatin1String("timed-copy");
    if (args.size() != 4
        || (args[1] != QLatin1String("copy") && args[1] != QLatin1String("move") && !timed)) {
        std::fprintf(stderr, "usage: transfers_bench copy|move|timed-copy SOURCE DEST_FOLDER\n");
        return 2;
    }
    const double start = seconds();
    TransferControl control;
    // Paths as the bytes given, so any name the file system holds can be measured.
    const QList<QUrl> sources{PathCodec::toUrl(PathCodec::decode(QByteArray(argv[2])))};
    const QUrl destination = PathCodec::toUrl(PathCodec::decode(QByteArray(argv[3])));
    TransferWorker::totalSize(sources, control);
    const QStringList errors = TransferWorker::execute(sources, destination,
                                                       args[1] == QLatin1String("move"), control,
                                                       ConflictResolution::skip,
                                                       [](qint64, const QString &) {});
    for (const QString &e : errors)
        std::fprintf(stderr, "%s\n", qPrintable(e));
    if (timed) {
        syncFileSystemOf(argv[3]);
        std::printf("%.6f\n", seconds() - start);
    }
    return errors.isEmpty() ? 0 : 1;
}
