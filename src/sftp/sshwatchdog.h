#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// How a call is watched.
struct SSHWatchRules {
    // A cancel ends the call only when it is still under way this long after the flag
    // was set and after its last progress (at most ten times this after the flag): a call
    // that stops by itself at a cancel keeps its connection.
    std::chrono::milliseconds cancelGrace{0};
    // Time without progress after which the call ends; zero: the connection's limit.
    std::chrono::milliseconds stallLimit{0};
    // Neither a cancel nor abort() ends this call; they take effect after it.
    bool ignoreCancel = false;
    // Progress is only a complete answer that moved the call on (SSHWatchdog::answered()),
    // not socket traffic.
    bool byAnswers = false;
    // With byAnswers: the bytes of an answer count as they arrive (answerBytes()), so a
    // long answer on a slow link is progress; keep-alive messages still are not.
    bool byAnswerBytes = false;
    // With byAnswerBytes: bytes are progress only at this pace or faster. The stall time
    // starts again once this many bytes a second over the stall limit have come, so that a
    // server sending a byte at a time ends as one that stopped does (Trip::tooSlow).
    unsigned minBytesPerSecond = 0;
};

// Ends a blocking SSH call that no longer gets anywhere. While a call is under way it
// looks at the connection every 100 ms, and shuts the socket down when there was no
// progress for the stall limit, when the call's cancel flag is set, or when abort() was
// called; the library's blocking read then fails at once. Progress is a byte received or
// delivered on the socket, or, for calls that read SFTP answers themselves, a complete
// answer that moved the call on (answered()), or the bytes of answers as they arrive
// (answerBytes()), at a floor of pace where the call sets one: keep-alive messages never
// end such a wait, nor do answers that trickle in. Owned by one SFTPClient;
// begin(), end(), answered(), answerBytes(), extendStall(), setStallLimit() and setSocket()
// come from the client's thread, abort() and abortAll() from any.
class SSHWatchdog
{
public:
    enum class Trip { none, stalled, tooSlow, cancelled, malformed };

    using Rules = SSHWatchRules;
    // What begin() replaced, for end() to put back.
    struct Scope {
        const std::atomic_bool *cancel = nullptr;
        Rules rules;
    };

    SSHWatchdog();
    ~SSHWatchdog();
    SSHWatchdog(const SSHWatchdog &) = delete;
    SSHWatchdog &operator=(const SSHWatchdog &) = delete;

    // Time without progress after which a call ends, for calls from now on: 30 s unless set.
    void setStallLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds stallLimit() const { return m_limit.load(); }

    // The connected socket, or -1 before it is closed.
    void setSocket(int fd);
    // Calls nest; the innermost cancel flag given and the innermost rules win until its
    // end(), which gets back what begin() returned.
    Scope begin(const std::atomic_bool *cancel, Rules rules = {});
    void end(const Scope &previous);
    // A complete answer that moved the call on.
    void answered() { m_answers.fetch_add(1, std::memory_order_relaxed); }
    // Bytes of an answer that arrived.
    void answerBytes(unsigned long long n)
    {
        m_answerBytes.fetch_add(n, std::memory_order_relaxed);
    }
    // Gives the innermost call a new stall limit, counted from now.
    void extendStall(std::chrono::milliseconds limit);
    // Ends the call under way and every later one; the connection is finished. A call
    // with a cancel grace gets that long to stop by itself first.
    void abort();
    bool isAborted() const { return m_aborted.load(); }
    // Aborts every connection of the process, and every one made from now on (the
    // application is quitting); a call that may not be cut ends by itself first.
    static void abortAll();
    // Connections made from now on are no longer aborted at once.
    static void resetAbortAllForTesting();
    // Shuts the connection down at once for the reason given (the peer sent what cannot
    // be read, so nothing after it can be trusted), whether a call is under way or not.
    void breakOff(Trip why);
    // Why the socket was shut down, if it was.
    Trip tripped() const { return m_tripped.load(); }
    // For Trip::tooSlow: the floor of pace the call did not keep.
    unsigned missedFloor() const { return m_missedFloor.load(); }

private:
    void run();
    void shutDownLocked(Trip why);
    unsigned long long transferred() const; // bytes received plus bytes delivered

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    int m_fd = -1;
    int m_depth = 0;
    const std::atomic_bool *m_cancel = nullptr;
    Rules m_rules;
    bool m_scopeChanged = false; // a new scope starts its stall time afresh
    std::atomic<unsigned long long> m_answers{0};
    std::atomic<unsigned long long> m_answerBytes{0};
    std::atomic_bool m_aborted{false};
    bool m_stopping = false;
    std::atomic<Trip> m_tripped{Trip::none};
    std::atomic<unsigned> m_missedFloor{0};
    std::atomic<std::chrono::milliseconds> m_limit{std::chrono::seconds(30)};
};
