#include "commands/filetypeactionrunner.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "platform/result.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace FileTypeActionRunner {

namespace {

constexpr qsizetype errorTailCharacters = 400;
// Enough bytes for 400 characters of any script; older output is dropped as it comes.
constexpr qsizetype keptErrorBytes = 64 * 1024;

void setVariable(QList<QByteArray> &environment, const QByteArray &name, const QByteArray &value)
{
    const QByteArray prefix = name + '=';
    environment.removeIf([&](const QByteArray &entry) { return entry.startsWith(prefix); });
    environment.append(prefix + value);
}

QString parentFolder(const QString &filePath)
{
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : filePath.left(slash);
}

struct Pipe
{
    int fds[2] = {-1, -1};
    ~Pipe() { closeBoth(); }
    bool open() { return ::pipe2(fds, O_CLOEXEC) == 0; }
    void closeBoth()
    {
        for (int &fd : fds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
};

void keepTail(QByteArray &kept, const char *bytes, qsizetype length)
{
    kept.append(bytes, length);
    if (kept.size() > 2 * keptErrorBytes)
        kept.remove(0, kept.size() - keptErrorBytes);
}

// Reads both pipes until the child has exited and its pipes are drained. A process the
// script left running in the background may hold the pipes open for ever: once the
// shell itself has exited, what is already in the pipes is read and the run ends.
int drainAndWait(pid_t pid, int outFd, int errFd, QByteArray &standardError)
{
    std::vector<char> buffer(64 * 1024);
    bool outOpen = true;
    bool errOpen = true;
    int status = 0;
    bool exited = false;
    while (!exited || outOpen || errOpen) {
        if (!exited) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            exited = done == pid || (done < 0 && errno != EINTR);
        }
        pollfd fds[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, exited ? 0 : 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            if (exited)
                break;   // nothing more is waiting in the pipes
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                if (i == 1)
                    keepTail(standardError, buffer.data(), n);
            } else if (n == 0 || errno != EINTR) {
                (i == 0 ? outOpen : errOpen) = false;
            }
        }
    }
    if (!exited) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Killed by a signal: the shell's own convention, 128 + the signal.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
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
                               QList<QByteArray> environment, const QByteArray &shellPath)
{
    const QByteArray folder = PathCodec::encode(parentFolder(filePath));
    setVariable(environment, "TX_DIR", folder);

    Pipe out;
    Pipe err;
    if (!out.open() || !err.open())
        return errnoDescription(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], STDERR_FILENO);
    // The folder is named by its bytes, so a name that is not UTF-8 is still the folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());

    const QByteArray scriptBytes = script.toUtf8();
    std::vector<char *> argv{const_cast<char *>(shellPath.constData()),
                             const_cast<char *>("-c"), const_cast<char *>(scriptBytes.constData()),
                             nullptr};
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The script starts with default signal handling and nothing blocked, whatever this
    // program ignores or blocks for itself (a script's "yes | head" needs SIGPIPE).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int spawnError =
        posix_spawn(&pid, shellPath.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0)
        return errnoDescription(spawnError);
    ::close(out.fds[1]);
    out.fds[1] = -1;
    ::close(err.fds[1]);
    err.fds[1] = -1;

    QByteArray standardError;
    const int code = drainAndWait(pid, out.fds[0], err.fds[0], standardError);
    if (code == 0)
        return std::nullopt;
    return L10n::tr(QStringLiteral("Código "), QStringLiteral("Code ")) + QString::number(code)
        + QStringLiteral(".\n") + errorTail(standardError);
}

QString errorTail(const QByteArray &standardError)
{
    QByteArray bytes = standardError;
    if (bytes.size() > keptErrorBytes) {
        bytes.remove(0, bytes.size() - keptErrorBytes);
        // The cut may have split a character: start at the next one.
        qsizetype start = 0;
        while (start < bytes.size() && start < 4 && (uchar(bytes[start]) & 0xC0) == 0x80)
            ++start;
        bytes.remove(0, start);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    for (qsizetype count = 0; count < errorTailCharacters; ++count) {
        if (finder.toPreviousBoundary() <= 0)
            return text;
    }
    return text.mid(finder.position());
}

QString failureTitle(const QString &ext)
{
    return L10n::tr(QStringLiteral("La acción para .%1 falló"),
                    QStringLiteral("The action for .%1 failed"))
        .arg(ext);
}

} // namespace FileTypeActionRunner
