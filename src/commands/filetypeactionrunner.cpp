/*
 * Builds the environment for a file's action script, runs the script through the shell and turns a
 * bad end into text for an alert. environmentFor copies the process environment and adds the file
 * and program paths; execute takes that copy, adds the folder, starts the child and blocks until
 * it ends or the wait is abandoned. An empty result means there is nothing to report.
 */
#include "commands/filetypeactionrunner.h"

#include "commands/runmessages.h"
#include "commands/scriptoutput.h"
#include "model/l10n.h"
#include "platform/pathcodec.h"

#include <QCoreApplication>

extern char **environ;

namespace FileTypeActionRunner {

namespace {

void setVariable(QList<QByteArray> &environment, const QByteArray &name, const QByteArray &value)
{
    // The "=" belongs to the prefix, so setting TX_FILE leaves a variable such as TX_FILES alone.
    // Inherited entries of the same name are removed first, which leaves one value for the script
    // to see.
    const QByteArray prefix = name + '=';
    environment.removeIf([&](const QByteArray &entry) { return entry.startsWith(prefix); });
    environment.append(prefix + value);
}

QString parentFolder(const QString &filePath)
{
    // "/a/b.zip" gives "/a", "/b.zip" gives "/" rather than an empty string, and a bare "b.zip"
    // gives ".".
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : filePath.left(slash);
}

} // namespace

QList<QByteArray> environmentFor(const QString &filePath)
{
    QList<QByteArray> environment;
    for (char **entry = environ; entry && *entry; ++entry)
        environment.append(QByteArray(*entry));
    setVariable(environment, "TX_FILE", PathCodec::encode(filePath));
    setVariable(environment, "TX_APP", PathCodec::encode(QCoreApplication::applicationFilePath()));
    return environment;
}

std::optional<QString> execute(const QString &script, const QString &filePath,
                               QList<QByteArray> environment, const QByteArray &shellPath,
                               const std::atomic<bool> *abandon)
{
    ChildProcess::Launch launch;
    // The folder is named by its bytes, so a name that is not UTF-8 is still the folder.
    launch.workingFolder = PathCodec::encode(parentFolder(filePath));
    // Uses the same bytes as the working folder, so $TX_DIR and the script's starting folder
    // agree.
    setVariable(environment, "TX_DIR", launch.workingFolder);
    launch.program = shellPath;
    launch.arguments = {shellPath, QByteArrayLiteral("-c"), script.toUtf8()};
    launch.environment = std::move(environment);

    const Result<std::shared_ptr<ChildProcess>> child = ChildProcess::start(launch);
    if (!child)
        return child.error();
    // Standard output is not shown anywhere: it is read and dropped.
    ScriptOutput output(false);
    const ChildProcess::End end = child.value()->wait(
        {}, [&](const char *data, qsizetype size) { output.addError(data, size); }, abandon);
    // An abandoned wait is tested first, because the script may still be running and has no exit
    // status to judge.
    if (end.abandoned || (end.signal == 0 && end.exitCode == 0))
        return std::nullopt;
    // A signal takes precedence over the exit code. An exit with 3 gives "Code 3.", a line break
    // and then the kept error output.
    const QString line = end.signal != 0
                             ? RunMessages::signalSentence(end.signal)
                             : L10n::tr(QStringLiteral("Código "), QStringLiteral("Code "))
                                   + QString::number(end.exitCode) + QLatin1Char('.');
    return line + QLatin1Char('\n') + output.errorTail();
}

QString failureTitle(const QString &ext)
{
    return L10n::tr(QStringLiteral("La acción para .%1 falló"),
                    QStringLiteral("The action for .%1 failed"))
        .arg(ext);
}

} // namespace FileTypeActionRunner
