#include "commands/commandrunner.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "platform/userdefaults.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace CommandRunner {

namespace {

const char *const notifyMarker = "TX_NOTIFY";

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
    while (b.size() > 1 && b.endsWith('/'))
        b.chop(1);
    return b;
}

bool isUtf8Locale(const QByteArray &value)
{
    const QByteArray lower = value.toLower();
    return lower.contains("utf-8") || lower.contains("utf8");
}

QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, n);
        offset += n;
    }
    return data;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Whole user-perceived characters from the start or from the end.
QString firstCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype pos = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        pos = next;
    }
    return text.left(pos);
}

QString lastCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype pos = text.size();
    for (int i = 0; i < count; ++i) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return text;
        pos = previous;
    }
    return text.mid(pos);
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
    for (char **e = environ; e && *e; ++e)
        env.append(QByteArray(*e));

    // Scripts and the tools they call read and write UTF-8 names and text.
    const QByteArray all = get("LC_ALL").value_or(QByteArray());
    if (!all.isEmpty() && !isUtf8Locale(all))
        set("LC_ALL", "C.UTF-8");
    else if (all.isEmpty()) {
        QByteArray ctype = get("LC_CTYPE").value_or(QByteArray());
        if (ctype.isEmpty())
            ctype = get("LANG").value_or(QByteArray());
        if (!isUtf8Locale(ctype))
            set("LC_CTYPE", "C.UTF-8");
    }

    const QByteArray path = get("PATH").value_or(QByteArrayLiteral("/usr/local/bin:/usr/bin:/bin"));
    set("PATH", PathCodec::encode(helperFolder()) + ':' + path);

    QList<QByteArray> files;
    for (const QString &f : request.files)
        files.append(PathCodec::encode(f));
    set("TX_DIR", folderBytes(request.directory));
    set("TX_OTHER_DIR", folderBytes(request.otherDirectory));
    set("TX_FILES", files.join('\n'));
    set("TX_APP", applicationPath());
    const std::optional<QString> language
        = UserDefaults::standard().stringValue(QStringLiteral("aiTranslateLanguage"));
    set("TX_TRANSLATE_LANG",
        (language ? *language : L10n::tr(QStringLiteral("inglés"), QStringLiteral("Spanish")))
            .toUtf8());
    if (request.prompt)
        set("TX_PROMPT", request.prompt->toUtf8());
    if (request.ask)
        set("TX_ASK", request.ask->toUtf8());
    for (const QString &extra : request.extraEnvironment) {
        const qsizetype eq = extra.indexOf(QLatin1Char('='));
        if (eq > 0)
            set(extra.left(eq).toUtf8(), extra.mid(eq + 1).toUtf8());
    }
    return env;
}

Outcome execute(const Request &request)
{
    Outcome outcome;
    const int out = memfd_create("tx-command-stdout", MFD_CLOEXEC);
    const int err = memfd_create("tx-command-stderr", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        outcome.startError = QString::fromLocal8Bit(std::strerror(errno));
        if (out >= 0)
            close(out);
        if (err >= 0)
            close(err);
        return outcome;
    }

    const QList<QByteArray> env = environment(request);
    QList<QByteArray> args { QByteArrayLiteral("/bin/zsh"), QByteArrayLiteral("-c"),
        request.script.toUtf8(), QByteArrayLiteral("zsh") };
    for (const QString &f : request.files)
        args.append(PathCodec::encode(f));
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const QByteArray &e : env)
        envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);
    const QByteArray directory = PathCodec::encode(request.directory);

    // Output goes to memory files rather than pipes: a background child that keeps them
    // open cannot hold the run, which ends when the script's own process ends.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : { SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGHUP, SIGUSR1, SIGUSR2 })
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Its own session has no controlling terminal, so no tool prompts on the terminal the
    // application was started from.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/bin/zsh", &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    if (rc != 0) {
        struct stat st;
        const bool folderMissing = ::stat(directory.constData(), &st) != 0 || !S_ISDIR(st.st_mode);
        outcome.startError = folderMissing
            ? L10n::tr(QStringLiteral("La carpeta «%1» no existe o no se puede abrir: %2"),
                QStringLiteral("The folder “%1” does not exist or cannot be opened: %2"))
                  .arg(PathCodec::displayName(request.directory),
                      QString::fromLocal8Bit(std::strerror(rc)))
            : L10n::tr(QStringLiteral("No se pudo iniciar /bin/zsh: %1"),
                QStringLiteral("Could not start /bin/zsh: %1"))
                  .arg(QString::fromLocal8Bit(std::strerror(rc)));
    } else {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status)
            : WIFSIGNALED(status)          ? WTERMSIG(status)
                                           : status;
        outcome.standardOutput = readAll(out);
        outcome.standardError = readAll(err);
    }
    close(out);
    close(err);
    return outcome;
}

std::optional<AlertRequest> alertFor(const Request &request, const Outcome &outcome)
{
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    if (outcome.startError.isEmpty() && outcome.status == 0) {
        if (!request.script.contains(QLatin1String(notifyMarker)))
            return std::nullopt;
        const std::optional<QString> text = decodeUtf8(outcome.standardOutput);
        if (!text || text->trimmed().isEmpty())
            return std::nullopt;
        alert.message = request.name;
        alert.informativeText = firstCharacters(text->trimmed(), 2000);
        return alert;
    }
    alert.message
        = L10n::tr(QStringLiteral("El comando «%1» falló"), QStringLiteral("Command “%1” failed"))
              .arg(request.name);
    if (!outcome.startError.isEmpty()) {
        alert.informativeText = outcome.startError;
    } else {
        alert.informativeText
            = L10n::tr(QStringLiteral("Terminó con código"), QStringLiteral("Exited with code"))
            + QLatin1Char(' ') + QString::number(outcome.status) + QStringLiteral(".\n")
            + lastCharacters(decodeUtf8(outcome.standardError).value_or(QString()), 400);
    }
    return alert;
}

} // namespace CommandRunner
