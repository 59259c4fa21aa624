#include "platform/bytecommand.h"

#include "platform/childprocess.h"
#include "platform/processwaits.h"

#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <vector>

#include <unistd.h>

extern char **environ;

namespace {

// Everything the child needs, laid out before the fork: between fork and exec only
// async-signal-safe calls are allowed, so nothing there may allocate.
struct Launch {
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
    ChildProcess::Launch launch;
    launch.program = found.toLocal8Bit();
    launch.arguments = {program.toLocal8Bit()};
    for (char **e = environ; *e; ++e)
        launch.environment.append(QByteArray(*e));
    launch.workingFolder = workingFolder;
    const Result<std::shared_ptr<ChildProcess>> started = ChildProcess::start(launch);
    if (!started)
        return Status::failure(started.error());
    // The program outlives this call: a wait of its own drops what it prints and takes its
    // exit status, so that no zombie stays behind; as the application quits, the wait is
    // given up and the program runs on.
    ProcessWaits::start(
        [child = *started](const CancelToken &quitting) { child->wait({}, {}, quitting.flag()); });
    return {};
}

} // namespace ByteCommand
