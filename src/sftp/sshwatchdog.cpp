#include "sftp/sshwatchdog.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

std::atomic<long long> g_stallLimitMs{30000};
constexpr std::chrono::milliseconds tick{100};

} // namespace

void SSHWatchdog::setStallLimit(std::chrono::milliseconds limit)
{
    g_stallLimitMs.store(limit.count());
}

std::chrono::milliseconds SSHWatchdog::stallLimit()
{
    return std::chrono::milliseconds(g_stallLimitMs.load());
}

SSHWatchdog::SSHWatchdog() : m_limit(stallLimit())
{
    m_thread = std::thread([this] { run(); });
}

SSHWatchdog::~SSHWatchdog()
{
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

SSHWatchdog::Scope SSHWatchdog::begin(const std::atomic_bool *cancel, bool byAnswers)
{
    Scope previous;
    {
        std::lock_guard lock(m_mutex);
        previous = {m_cancel, m_byAnswers};
        ++m_depth;
        if (cancel)
            m_cancel = cancel;
        m_byAnswers = byAnswers;
        if (m_aborted && m_fd >= 0)
            shutDownLocked(Trip::cancelled);
    }
    m_wake.notify_one();
    return previous;
}

void SSHWatchdog::end(const Scope &previous)
{
    std::lock_guard lock(m_mutex);
    --m_depth;
    m_cancel = previous.cancel;
    m_byAnswers = previous.byAnswers;
}

void SSHWatchdog::abort()
{
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    // An idle connection is left for its owner to close politely; a call under way ends.
    if (m_fd >= 0 && m_depth > 0)
        shutDownLocked(Trip::cancelled);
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
    // read and write on it fail at once, also one that is blocked right now.
    ::shutdown(m_fd, SHUT_RDWR);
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
    auto lastProgress = std::chrono::steady_clock::now();
    bool watching = false;
    bool byAnswers = false;
    while (!m_stopping) {
        if (m_depth == 0 || m_fd < 0 || m_tripped.load() != Trip::none) {
            watching = false;
            m_wake.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        // A change of measure starts the count again: the two are not comparable.
        const unsigned long long progress = m_byAnswers ? m_answers.load() : transferred();
        if (!watching || progress != seen || byAnswers != m_byAnswers) {
            watching = true;
            byAnswers = m_byAnswers;
            seen = progress;
            lastProgress = now;
        }
        if (m_aborted || (m_cancel && m_cancel->load()))
            shutDownLocked(Trip::cancelled);
        else if (now - lastProgress >= m_limit)
            shutDownLocked(Trip::stalled);
        else
            m_wake.wait_for(lock, tick);
    }
}
