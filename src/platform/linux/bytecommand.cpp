#include "platform/bytecommand.h"

#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <thread>
#include <vector>

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Everything the child needs, laid out before the fork: between fork and exec only
// async-signal-safe calls are allowed, so nothing there may allocate.
struct Launch
{
    QByteArray program;
    QByteArray folder;
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    int outputFD = -1;
};

} // namespace

namespace ByteCommand {

bool prepare(QProcess &process, const QString &program, const QList<QByteArray> &arguments,
             const QByteArray &workingFolder, int outputFD)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return false;
    auto launch = std::make_shared<Launch>();
    launch->program = found.toLocal8Bit();
    launch->folder = workingFolder;
    launch->outputFD = outputFD;
    launch->storage.reserve(size_t(arguments.size()) + 1);
    launch->storage.push_back(program.toLocal8Bit());
    for (const QByteArray &argument : arguments)
        launch->storage.push_back(argument);
    for (QByteArray &argument : launch->storage)
        launch->argv.push_back(argument.data());
    launch->argv.push_back(nullptr);

    // Qt's own exec below the modifier is never reached: it would pass QStrings.
    process.setProgram(found);
    process.setArguments({});
    process.setChildProcessModifier([launch] {
        if (!launch->folder.isEmpty() && ::chdir(launch->folder.constData()) != 0)
            ::_exit(cannotEnterFolder);
        if (launch->outputFD >= 0 && ::dup2(launch->outputFD, STDOUT_FILENO) < 0)
            ::_exit(cannotRun);
        ::execv(launch->program.constData(), launch->argv.data());
        ::_exit(cannotRun);
    });
    return true;
}

Status startDetached(const QString &program, const QByteArray &workingFolder)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return Status::failure(program + QStringLiteral(": not found"));
    const QByteArray path = found.toLocal8Bit();
    QByteArray name = program.toLocal8Bit();
    char *argv[] = {name.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.constData());
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return Status::failure(errnoDescription(rc));
    // The child outlives this call; a waiting thread takes its exit status so that no
    // zombie stays behind.
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

} // namespace ByteCommand
