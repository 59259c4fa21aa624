/*
 * Turns a Request into a zsh process and its result into an alert. execute builds the arguments
 * and, through environment, the variables, starts the child and feeds its two output streams to a
 * ScriptOutput, from which the Outcome is filled. alertFor then reads only the Request and that
 * Outcome, so it can be called later and on another thread than the run. No state is kept between
 * runs here.
 */
#include "commands/commandrunner.h"

#include "commands/runmessages.h"
#include "commands/scriptoutput.h"
#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"

#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace CommandRunner {

namespace {

// Looked for anywhere in the script's text, so even a mention in a shell comment makes the run
// count as one whose output is shown.
const char *const notifyMarker = "TX_NOTIFY";

// readlink adds no terminating zero and cuts a long path without an error. A result that fills the
// whole buffer may be cut, so it is treated like a failure and gives an empty value.
QByteArray applicationPath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 && size_t(n) < sizeof buffer ? QByteArray(buffer, n) : QByteArray();
}

// The folder path as the variables carry it: no trailing "/", except for the root.
QByteArray folderBytes(const QString &path)
{
    QByteArray b = PathCodec::encode(path);
    // "/a/b//" becomes "/a/b", while "/" keeps its one character.
    while (b.size() > 1 && b.endsWith('/'))
        b.chop(1);
    return b;
}

// Accepts both spellings in any case, such as "en_US.UTF-8" and "C.utf8".
bool isUtf8Locale(const QByteArray &value)
{
    const QByteArray lower = value.toLower();
    return lower.contains("utf-8") || lower.contains("utf8");
}

} // namespace

std::optional<QString> pathWithLineBreak(const QStringList &files)
{
    for (const QString &f : files) {
        if (f.contains(QLatin1Char('\n')))
            return f;
    }
    return std::nullopt;
}

QList<QByteArray> environment(const Request &request)
{
    QList<QByteArray> env;
    // Drops earlier entries of the same name before appending, so a variable set here occurs once.
    // The "=" belongs to the prefix, or setting TX_DIR would also remove a variable whose name
    // merely starts that way.
    auto set = [&env](const QByteArray &name, const QByteArray &value) {
        const QByteArray prefix = name + '=';
        env.removeIf([&](const QByteArray &e) { return e.startsWith(prefix); });
        env.append(prefix + value);
    };
    auto get = [&env](const QByteArray &name) -> std::optional<QByteArray> {
        const QByteArray prefix = name + '=';
        for (const QByteArray &e : env) {
            if (e.startsWith(prefix))
                return e.mid(prefix.size());
        }
        return std::nullopt;
    };
    // The run starts from this process's own variables; what is set below replaces them.
    for (char **e = environ; e && *e; ++e)
        env.append(QByteArray(*e));

    // Scripts and the tools they call read and write UTF-8 names and text.
    const QByteArray all = get("LC_ALL").value_or(QByteArray());
    // LC_ALL overrides the other locale variables, so when it names another encoding it must be
    // replaced itself; setting LC_CTYPE would have no effect.
    if (!all.isEmpty() && !isUtf8Locale(all))
        set("LC_ALL", "C.UTF-8");
    else if (all.isEmpty()) {
        // Without LC_ALL, LC_CTYPE decides, and LANG when that is empty too. With only
        // LANG=de_DE.ISO-8859-1, LC_CTYPE becomes C.UTF-8 and LANG still rules dates, numbers and
        // messages.
        QByteArray ctype = get("LC_CTYPE").value_or(QByteArray());
        if (ctype.isEmpty())
            ctype = get("LANG").value_or(QByteArray());
        if (!isUtf8Locale(ctype))
            set("LC_CTYPE", "C.UTF-8");
    }

    // The helper folder goes in front so that its "open" and "pbcopy" win over programs of the
    // same name. The fixed list serves only when PATH is not set at all.
    const QByteArray path = get("PATH").value_or(QByteArrayLiteral("/usr/local/bin:/usr/bin:/bin"));
    set("PATH", PathCodec::encode(helperFolder()) + ':' + path);

    QList<QByteArray> files;
    for (const QString &f : request.files)
        files.append(PathCodec::encode(f));
    set("TX_DIR", folderBytes(request.directory));
    set("TX_OTHER_DIR", folderBytes(request.otherDirectory));
    set("TX_FILES", files.join('\n'));
    set("TX_APP", applicationPath());
    // Without a setting, the target is the other language: English for a Spanish interface,
    // Spanish for an English one.
    const std::optional<QString> language = UserDefaults::standard().stringValue(
        QStringLiteral("aiTranslateLanguage"));
    set("TX_TRANSLATE_LANG",
        (language ? *language : L10n::tr(QStringLiteral("inglés"), QStringLiteral("Spanish")))
            .toUtf8());
    if (request.prompt)
        set("TX_PROMPT", request.prompt->toUtf8());
    if (request.ask)
        set("TX_ASK", request.ask->toUtf8());
    // Applied last, so these win over everything above; a PATH given here replaces the helper
    // folder too. Only the first "=" splits, so "A=b=c" sets A to "b=c", and an entry without a
    // name or without "=" is skipped.
    for (const QString &extra : request.extraEnvironment) {
        const qsizetype eq = extra.indexOf(QLatin1Char('='));
        if (eq > 0)
            set(extra.left(eq).toUtf8(), extra.mid(eq + 1).toUtf8());
    }
    return env;
}

Outcome execute(const Request &request, const std::atomic<bool> *abandon)
{
    Outcome outcome;
    ChildProcess::Launch launch;
    launch.program = QByteArrayLiteral("/bin/zsh");
    // After "-c" and the script, zsh takes the next argument as $0. The extra "zsh" fills that
    // place; without it the first file would be missing from "$@".
    launch.arguments = {launch.program, QByteArrayLiteral("-c"), request.script.toUtf8(),
                        QByteArrayLiteral("zsh")};
    for (const QString &f : request.files)
        launch.arguments.append(PathCodec::encode(f));
    launch.environment = environment(request);
    launch.workingFolder = PathCodec::encode(request.directory);

    const Result<std::shared_ptr<ChildProcess>> child = ChildProcess::start(launch);
    if (!child) {
        // The start can fail because of the working folder or because of the shell, so the folder
        // is looked at afterwards to choose the sentence that fits.
        struct stat st;
        const bool folderMissing = ::stat(launch.workingFolder.constData(), &st) != 0
                                   || !S_ISDIR(st.st_mode);
        outcome.startError =
            folderMissing
                ? L10n::tr(QStringLiteral("La carpeta «%1» no existe o no se puede abrir: %2"),
                           QStringLiteral("The folder “%1” does not exist or cannot be opened: %2"))
                      .arg(PathCodec::displayName(request.directory), child.error())
                : L10n::tr(QStringLiteral("No se pudo iniciar /bin/zsh: %1"),
                           QStringLiteral("Could not start /bin/zsh: %1"))
                      .arg(child.error());
        return outcome;
    }
    // Only what a message can show is kept, so any amount of output fits.
    ScriptOutput output(request.script.contains(QLatin1String(notifyMarker)));
    // The callbacks feed the collector as the data arrives, so the results are read from it only
    // after the wait has returned.
    outcome.end = child.value()->wait(
        [&](const char *data, qsizetype size) { output.addOutput(data, size); },
        [&](const char *data, qsizetype size) { output.addError(data, size); }, abandon);
    outcome.shownOutput = output.shownOutput();
    outcome.errorTail = output.errorTail();
    return outcome;
}

// The order of the cases matters: startError is tested alongside end each time, because end holds
// no result when the process never started.
std::optional<AlertRequest> alertFor(const Request &request, const Outcome &outcome)
{
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    if (outcome.startError.isEmpty() && outcome.end.abandoned)
        return std::nullopt;
    if (outcome.startError.isEmpty() && outcome.end.signal == 0 && outcome.end.exitCode == 0) {
        if (!outcome.shownOutput)
            return std::nullopt;
        alert.message = request.name;
        alert.informativeText = *outcome.shownOutput;
        return alert;
    }
    alert.message = L10n::tr(QStringLiteral("El comando «%1» falló"),
                             QStringLiteral("Command “%1” failed"))
                        .arg(request.name);
    if (!outcome.startError.isEmpty()) {
        alert.informativeText = outcome.startError;
    } else if (outcome.end.signal != 0) {
        alert.informativeText = RunMessages::signalSentence(outcome.end.signal) + QLatin1Char('\n')
                                + outcome.errorTail;
    } else {
        // Exit code 3 gives "Exited with code 3." and the error tail on the next line.
        alert.informativeText = L10n::tr(QStringLiteral("Terminó con código"),
                                         QStringLiteral("Exited with code"))
                                + QLatin1Char(' ') + QString::number(outcome.end.exitCode)
                                + QStringLiteral(".\n") + outcome.errorTail;
    }
    return alert;
}

} // namespace CommandRunner
