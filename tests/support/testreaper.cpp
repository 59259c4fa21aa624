// tx_testreaper COMMAND [ARGUMENTS...]: runs COMMAND (a test, or the whole test session of
// scripts/run-tests.sh) as its child and, once that child has ended, ends every process
// it left behind, then exits as the child did.
//
// A process a test starts can outlive it: a program launched for a file, a detached
// helper, a user command that runs on after the application quits by design. Left
// running, it keeps the test's output pipe open, and CTest waits for that pipe until its
// timeout; it also lives on after the run. As the child subreaper of everything below it,
// this process inherits each orphan of the test's tree, detached and double-forked ones
// and those in a session of their own alike, so none escapes it. It asks them to end
// (SIGTERM), gives them a moment to clean up, and kills whatever is left.
//
// A signal that asks it to end (SIGTERM, SIGINT, SIGHUP, SIGQUIT) goes on to the child,
// and SIGTERM to the rest of the tree, at once: a child that is a shell waits for the
// command it runs before it acts on the signal, so ending the child alone could take as
// long as the run. What still runs after the grace period is killed.
//
// A process in uninterruptible sleep (a read of a stuck file system, of /proc of a stuck
// process) ends only when that sleep does, SIGKILL or not: such a process is named and
// left to end on its own, rather than hold the run until then.
//
// On its standard error it names what it had to end after the child, so that a test that
// leaves processes behind shows in the test's output.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// How long the processes left behind have, after SIGTERM, before SIGKILL.
constexpr auto gracePeriod = std::chrono::seconds(2);
// How long, after SIGKILL, before a process that has not ended is given up on.
constexpr auto killPeriod = std::chrono::seconds(5);
constexpr auto pollInterval = std::chrono::milliseconds(20);

// The child processes of a process: those of each of its threads, as the kernel lists
// them. Only the tree's own entries of /proc are read: reading another process's can
// block for as long as that process is stuck (a process in uninterruptible sleep holds
// its memory map, which its "stat" needs).
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> found;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = ::opendir(tasks.c_str());
    if (!dir)
        return found; // ended meanwhile
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream children(tasks + "/" + entry->d_name + "/children");
        for (long child = 0; children >> child;)
            found.push_back(pid_t(child));
    }
    ::closedir(dir);
    return found;
}

// Every process below this one.
std::vector<pid_t> descendants()
{
    std::vector<pid_t> found;
    std::vector<pid_t> pending{::getpid()};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        for (const pid_t child : childrenOf(parent)) {
            found.push_back(child);
            pending.push_back(child);
        }
    }
    return found;
}

std::string commandName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Collects every child that has ended; true while any child is left.
bool reap()
{
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid > 0)
            continue;
        return !(pid < 0 && errno == ECHILD);
    }
}

std::string describe(pid_t pid)
{
    return " " + std::to_string(pid) + " (" + commandName(pid) + ")";
}

// Ends the processes left in this process's tree: SIGTERM to each (once), SIGKILL once
// the grace period from `start` is over, until no child is left or the kill period is
// over too. Gives what it found (" pid (name)" each) and what would not end.
struct Leftovers {
    std::string found;
    std::string unkillable;
};
Leftovers endLeftovers(std::chrono::steady_clock::time_point start)
{
    std::set<pid_t> asked; // sent SIGTERM
    Leftovers leftovers;
    while (reap()) {
        const auto waited = std::chrono::steady_clock::now() - start;
        const std::vector<pid_t> left = descendants();
        if (waited > gracePeriod + killPeriod) {
            for (const pid_t pid : left)
                leftovers.unkillable += describe(pid);
            break;
        }
        for (const pid_t pid : left) {
            if (waited > gracePeriod) {
                ::kill(pid, SIGKILL);
            } else if (asked.insert(pid).second) {
                leftovers.found += describe(pid); // named while it still has its name
                ::kill(pid, SIGTERM);
            }
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return leftovers;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        std::perror("tx_testreaper: PR_SET_CHILD_SUBREAPER");
        return 2;
    }
    if (::access(("/proc/self/task/" + std::to_string(::getpid()) + "/children").c_str(), R_OK)
        != 0)
        std::fprintf(stderr,
                     "tx_testreaper: the kernel lists no process's children "
                     "(CONFIG_PROC_CHILDREN): what the command leaves running is not found\n");
    // Signals asking this process to end go on to the child; SIGCHLD says a child ended.
    // All are taken synchronously, so none is lost between the fork and the wait.
    sigset_t taken, previous;
    sigemptyset(&taken);
    for (const int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&taken, sig);
    sigprocmask(SIG_BLOCK, &taken, &previous);

    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("tx_testreaper: fork");
        return 2;
    }
    if (child == 0) {
        // A shell ignores SIGINT and SIGQUIT in the commands it starts in the background;
        // the test gets them as a test started in the foreground does.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "tx_testreaper: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }

    int status = 0;
    bool ending = false; // asked to end: the child is killed after the grace period
    auto endingSince = std::chrono::steady_clock::now();
    for (bool running = true; running;) {
        siginfo_t info;
        const timespec poll{0, std::chrono::nanoseconds(pollInterval).count()};
        const int sig = ending ? ::sigtimedwait(&taken, &info, &poll)
                               : ::sigwaitinfo(&taken, &info);
        if (ending) {
            const auto waited = std::chrono::steady_clock::now() - endingSince;
            if (waited > gracePeriod + killPeriod) {
                status = SIGKILL; // as killed; it ends when its uninterruptible sleep does
                break;
            }
            if (waited > gracePeriod)
                ::kill(child, SIGKILL);
        }
        if (sig < 0)
            continue; // EINTR, or the poll's time is up
        if (sig != SIGCHLD) {
            ::kill(child, sig);
            if (!ending) {
                ending = true;
                endingSince = std::chrono::steady_clock::now();
                for (const pid_t pid : descendants())
                    if (pid != child)
                        ::kill(pid, SIGTERM);
            }
            continue;
        }
        // Orphans of the tree are children too: collect every one that ended.
        for (;;) {
            int s = 0;
            const pid_t pid = ::waitpid(-1, &s, WNOHANG);
            if (pid <= 0)
                break;
            if (pid == child) {
                status = s;
                running = false;
            }
        }
    }

    const Leftovers left = endLeftovers(ending ? endingSince : std::chrono::steady_clock::now());
    if (!left.found.empty() && !ending)
        std::fprintf(stderr, "tx_testreaper: ended what %s left running:%s\n", argv[1],
                     left.found.c_str());
    if (!left.unkillable.empty())
        std::fprintf(stderr,
                     "tx_testreaper: still in uninterruptible sleep after SIGKILL, left to end "
                     "on their own:%s\n",
                     left.unkillable.c_str());

    if (WIFSIGNALED(status)) {
        // Ends by the same signal, so that the caller reports the crash as such.
        const int sig = WTERMSIG(status);
        std::signal(sig, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::raise(sig);
        return 128 + sig;
    }
    return WEXITSTATUS(status);
}
