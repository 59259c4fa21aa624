#include "platform/childprocess.h"

#include <QElapsedTimer>

#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child in a session of its own, with every signal at its default and none blocked.
void initSessionAttributes(posix_spawnattr_t &attributes)
{
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// How often a wait looks at a stop request while the program is silent.
constexpr int tickMs = 100;
// Bytes read after the program has exited before a writer left in the background is
// given up on: more than any pipe holds.
constexpr qsizetype drainLimit = 4 * 1024 * 1024;

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe whose ends lie above the standard descriptors, so the child's dup2 onto 0-2
// never closes the other stream's end when this process runs without them.
bool openPipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] > STDERR_FILENO)
            continue;
        const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fds[i]);
        fds[i] = moved;
    }
    return fds[0] >= 0 && fds[1] >= 0;
}

// Hands the read end of a pipe to "cat" in a session of its own, which reads it to its end
// and drops what it reads; this program's copy is closed. A shell starts the cat in the
// background and ends at once, so the cat is no child of ours: whoever inherits it (init,
// or the session's reaper) reaps it when the stream ends, and no zombie of it is left
// here however long this program runs.
void handOver(int &fd)
{
    if (fd < 0)
        return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // At 3 already, a dup2 onto itself would keep the close-on-exec flag.
    constexpr int third = STDERR_FILENO + 1;
    int passed = fd;
    if (fd == third) {
        passed = ::fcntl(fd, F_DUPFD_CLOEXEC, third + 1);
        closeFd(fd);
        if (passed < 0)
            return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, passed, third);
    posix_spawn_file_actions_addclosefrom_np(&actions, third + 1);
    posix_spawnattr_t attributes;
    initSessionAttributes(attributes);
    char program[] = "/bin/sh";
    char flag[] = "-c";
    // An explicit redirection: a background job's own standard input is /dev/null.
    char script[] = "/bin/cat <&3 3<&- &";
    char *argv[] = {program, flag, script, nullptr};
    char *envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program, &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeFd(passed);
    fd = -1;
    // The shell ends as soon as it has started the cat.
    while (rc == 0 && ::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

Result<std::shared_ptr<ChildProcess>> ChildProcess::start(const Launch &launch)
{
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (!openPipe(out) || !openPipe(err)) {
        const int error = errno;
        for (int *fd : {&out[0], &out[1], &err[0], &err[1]})
            closeFd(*fd);
        return Result<std::shared_ptr<ChildProcess>>::failure(errnoDescription(error));
    }

    // The passed descriptor is copied above 3 first: in the child the standard streams
    // are set before it, so a copy at 0-2 would be overwritten, and one at 3 itself might
    // keep its close-on-exec flag through a dup2 onto itself.
    constexpr int third = STDERR_FILENO + 1;
    int passed = -1;
    if (launch.descriptor3 >= 0) {
        passed = ::fcntl(launch.descriptor3, F_DUPFD_CLOEXEC, third + 1);
        if (passed < 0) {
            const int error = errno;
            for (int *fd : {&out[0], &out[1], &err[0], &err[1]})
                closeFd(*fd);
            return Result<std::shared_ptr<ChildProcess>>::failure(errnoDescription(error));
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (passed >= 0)
        posix_spawn_file_actions_adddup2(&actions, passed, third);
    posix_spawn_file_actions_addclosefrom_np(&actions, passed >= 0 ? third + 1 : third);
    if (!launch.workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, launch.workingFolder.constData());

    // Whatever this program ignores or blocks for itself (SIGPIPE, SIGCHLD) is not the
    // script's business: "yes | head" needs SIGPIPE. A session of its own keeps tools off
    // the terminal the application was started from and makes the process group that
    // stop() ends.
    posix_spawnattr_t attributes;
    initSessionAttributes(attributes);

    std::vector<QByteArray> storage(launch.arguments.cbegin(), launch.arguments.cend());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environment(launch.environment.cbegin(), launch.environment.cend());
    std::vector<char *> envp;
    for (QByteArray &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, launch.program.constData(), &actions, &attributes,
                                 argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeFd(passed);
    closeFd(out[1]);
    closeFd(err[1]);
    if (rc != 0) {
        closeFd(out[0]);
        closeFd(err[0]);
        return Result<std::shared_ptr<ChildProcess>>::failure(errnoDescription(rc));
    }

    std::shared_ptr<ChildProcess> child(new ChildProcess);
    child->m_pid = pid;
    child->m_outFd = out[0];
    child->m_errFd = err[0];
    ::fcntl(child->m_outFd, F_SETFL, O_NONBLOCK);
    ::fcntl(child->m_errFd, F_SETFL, O_NONBLOCK);
    // Readable when the process ends; without it (old kernels) the wait ticks instead.
    child->m_pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    return child;
}

ChildProcess::~ChildProcess()
{
    closeFd(m_pidFd);
    closeFd(m_outFd);
    closeFd(m_errFd);
}

void ChildProcess::killGroup(int signal)
{
    // The group outlives its leader while any member lives, and its number is not handed
    // out again while it does.
    ::kill(-m_pid, signal);
}

void ChildProcess::stop()
{
    if (m_stopRequested.exchange(true))
        return;
    killGroup(SIGTERM);
}

ChildProcess::End ChildProcess::wait(const Sink &output, const Sink &error,
                                     const std::atomic<bool> *abandon)
{
    std::vector<char> buffer(64 * 1024);
    int fds[2] = {m_outFd, m_errFd};
    const Sink *sinks[2] = {&output, &error};
    int status = 0;
    bool exited = false;
    bool killed = false;
    QElapsedTimer sinceStop;

    // One read from a ready stream; the stream is closed once it has ended.
    auto readOnce = [&](int i) {
        const ssize_t n = ::read(fds[i], buffer.data(), buffer.size());
        if (n > 0) {
            if (*sinks[i])
                (*sinks[i])(buffer.data(), n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            closeFd(fds[i]);
        }
    };

    while (!exited) {
        if (abandon && abandon->load()) {
            for (int &fd : fds)
                handOver(fd);
            m_outFd = -1;
            m_errFd = -1;
            End end;
            end.abandoned = true;
            return end;
        }
        pollfd p[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {m_pidFd, POLLIN, 0}};
        const int ready = ::poll(p, 3, tickMs);
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] >= 0 && (p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                readOnce(i);
        }
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        exited = done == m_pid || (done < 0 && errno == ECHILD);
        if (exited || !m_stopRequested)
            continue;
        if (!sinceStop.isValid())
            sinceStop.start();
        else if (!killed && sinceStop.elapsed() >= stopGraceMs) {
            killGroup(SIGKILL);
            killed = true;
        }
    }
    // A stopped run takes its children along, also those that outwaited SIGTERM.
    if (m_stopRequested)
        killGroup(SIGKILL);

    // What the program wrote is in the pipes now; a child it left behind may go on writing
    // and holding them open, so this reads what is there and no more than drainLimit.
    qsizetype drained = 0;
    for (int i = 0; i < 2; ++i) {
        while (fds[i] >= 0 && drained < drainLimit) {
            const ssize_t n = ::read(fds[i], buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            if (n <= 0) {
                closeFd(fds[i]);
                break;
            }
            if (*sinks[i])
                (*sinks[i])(buffer.data(), n);
            drained += n;
        }
    }
    // A stream still open belongs to such a child (an editor the script opened, a job it
    // sent to the background): closing our end would kill it with SIGPIPE at its next
    // write, so the stream goes to a reader of its own that takes it to its end.
    for (int &fd : fds)
        handOver(fd);
    m_outFd = -1;
    m_errFd = -1;

    End end;
    end.stopped = m_stopRequested;
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else
        end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}
