#include "sftp/sshwatchdog.h"

#include <algorithm>
#include <cerrno>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

namespace {

constexpr std::chrono::milliseconds tick{100};

// Every watchdog of the process, so that quitting can end every connection.
struct Watchdogs {
    std::mutex mutex;
    std::set<SSHWatchdog *> all;
    bool abortingAll = false;
};

Watchdogs &watchdogs()
{
    static Watchdogs *w = new Watchdogs; // used by threads that may end after main()
    return *w;
}

} // namespace

void SSHWatchdog::setStallLimit(std::chrono::milliseconds limit)
{
    m_limit.store(limit);
    m_wake.notify_one();
}

SSHWatchdog::SSHWatchdog()
{
    {
        Watchdogs &w = watchdogs();
        const std::lock_guard lock(w.mutex);
        w.all.insert(this);
        m_aborted = w.abortingAll;
    }
    m_thread = std::thread([this] { run(); });
}

SSHWatchdog::~SSHWatchdog()
{
    {
        Watchdogs &w = watchdogs();
        const std::lock_guard lock(w.mutex);
        w.all.erase(this);
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SSHWatchdog::setSocket(int fd)
{
    std::lock_guard lock(m_mutex);
    m_fd = fd;
    if (fd >= 0 && m_aborted)
        shutDownLocked(Trip::cancelled);
    else if (fd >= 0)
        m_tripped.store(Trip::none); // a new connection of the same client
}

SSHWatchdog::Scope SSHWatchdog::begin(const std::atomic_bool *cancel, Rules rules)
{
    Scope previous;
    {
        std::lock_guard lock(m_mutex);
        previous = {m_cancel, m_rules};
        ++m_depth;
        if (cancel)
            m_cancel = cancel;
        m_rules = rules;
        m_scopeChanged = true;
        if (m_aborted && m_fd >= 0 && !rules.ignoreCancel)
            shutDownLocked(Trip::cancelled);
    }
    m_wake.notify_one();
    return previous;
}

void SSHWatchdog::end(const Scope &previous)
{
    {
        std::lock_guard lock(m_mutex);
        --m_depth;
        m_cancel = previous.cancel;
        m_rules = previous.rules;
        m_scopeChanged = true;
    }
    m_wake.notify_one();
}

void SSHWatchdog::abort()
{
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        // An idle connection is left for its owner to close politely; a call under way
        // ends, unless it may not be cut (then the watch ends it when that part is over) or
        // it may first stop by itself (then the watch ends it after the grace).
        if (m_fd >= 0 && m_depth > 0 && !m_rules.ignoreCancel && m_rules.cancelGrace.count() == 0)
            shutDownLocked(Trip::cancelled);
    }
    m_wake.notify_one();
}

void SSHWatchdog::abortAll()
{
    Watchdogs &w = watchdogs();
    const std::lock_guard lock(w.mutex);
    w.abortingAll = true;
    for (SSHWatchdog *watchdog : w.all)
        watchdog->abort();
}

void SSHWatchdog::resetAbortAllForTesting()
{
    Watchdogs &w = watchdogs();
    const std::lock_guard lock(w.mutex);
    w.abortingAll = false;
}

void SSHWatchdog::extendStall(std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(m_mutex);
        m_rules.stallLimit = limit;
        m_scopeChanged = true;
    }
    m_wake.notify_one();
}

void SSHWatchdog::breakOff(Trip why)
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        shutDownLocked(why);
}

void SSHWatchdog::shutDownLocked(Trip why)
{
    // The reason first: the blocked call wakes the moment the socket goes down and asks.
    Trip none = Trip::none;
    m_tripped.compare_exchange_strong(none, why);
    // The descriptor stays open (the library closes it); shutting it down makes every
    // read and write on it fail at once, also one that is blocked right now. A socket
    // still connecting cannot be shut down: dissolving its association ends the attempt.
    if (::shutdown(m_fd, SHUT_RDWR) != 0 && errno == ENOTCONN) {
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        ::connect(m_fd, &unspecified, sizeof unspecified);
    }
}

unsigned long long SSHWatchdog::transferred() const
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    return info.tcpi_bytes_received + info.tcpi_bytes_acked;
}

void SSHWatchdog::run()
{
    std::unique_lock lock(m_mutex);
    unsigned long long seen = 0;
    unsigned long long seenBytes = 0; // answer bytes, where they count on their own
    auto lastProgress = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> cancelSeen;
    bool watching = false;
    while (!m_stopping) {
        if (m_depth == 0 || m_fd < 0 || m_tripped.load() != Trip::none) {
            watching = false;
            cancelSeen.reset();
            m_wake.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto limit = m_rules.stallLimit.count() > 0 ? m_rules.stallLimit : m_limit.load();
        const unsigned long long progress = m_rules.byAnswers ? m_answers.load() : transferred();
        const unsigned long long bytes = m_rules.byAnswerBytes ? m_answerBytes.load() : 0;
        // The bytes that make progress at the floor's pace over the stall limit; any byte
        // without a floor.
        const unsigned long long enough = std::max<unsigned long long>(
            1, static_cast<unsigned long long>(m_rules.minBytesPerSecond) * limit.count() / 1000);
        if (!watching || progress != seen || bytes - seenBytes >= enough || m_scopeChanged) {
            watching = true;
            m_scopeChanged = false;
            seen = progress;
            seenBytes = bytes;
            lastProgress = now;
        }
        const bool cancelled = !m_rules.ignoreCancel
                               && (m_aborted || (m_cancel && m_cancel->load()));
        if (!cancelled)
            cancelSeen.reset();
        else if (!cancelSeen)
            cancelSeen = now;
        // A cancelled call that still gets answers is winding down (collecting what it
        // sent, removing what it made): its grace runs from the last answer, up to ten
        // graces in all. abort() gets the grace only.
        const auto sinceCancel = cancelled ? now - *cancelSeen : std::chrono::nanoseconds{};
        const bool graceOver = sinceCancel >= m_rules.cancelGrace
                               && (m_aborted || now - lastProgress >= m_rules.cancelGrace
                                   || sinceCancel >= 10 * m_rules.cancelGrace);
        if (cancelled && graceOver) {
            shutDownLocked(Trip::cancelled);
        } else if (now - lastProgress >= limit) {
            // Bytes that came, but fewer than the floor asks for, make the call too slow.
            const bool trickled = bytes != seenBytes;
            m_missedFloor.store(trickled ? m_rules.minBytesPerSecond : 0);
            shutDownLocked(trickled ? Trip::tooSlow : Trip::stalled);
        } else {
            m_wake.wait_for(lock, tick);
        }
    }
}
