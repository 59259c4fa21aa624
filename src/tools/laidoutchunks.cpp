/*
 * Passes chunks forward through a bounded queue and painted documents back through a second one,
 * with one mutex over all state and one condition variable for every wait.
 */
#include "tools/laidoutchunks.h"

#include <utility>

std::deque<std::unique_ptr<QTextDocument>> LaidOutChunks::put(Chunk chunk)
{
    std::unique_lock lock(m_mutex);
    // With m_ahead at 2, a third chunk waits here until take() removes one.
    m_changed.wait(lock, [this] { return m_chunks.size() < m_ahead; });
    m_chunks.push_back(std::move(chunk));
    m_changed.notify_all();
    return std::exchange(m_handedBack, {});
}

void LaidOutChunks::finish(std::optional<ToolError> failure)
{
    const std::lock_guard lock(m_mutex);
    m_failure = std::move(failure);
    m_finished = true;
    m_changed.notify_all();
}

std::optional<LaidOutChunks::Chunk> LaidOutChunks::take()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_chunks.empty() || m_finished; });
    // Emptiness is tested, not m_finished, so chunks queued before finish() are still delivered.
    if (m_chunks.empty())
        return std::nullopt;
    Chunk chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    m_changed.notify_all();
    return chunk;
}

void LaidOutChunks::handBack(std::unique_ptr<QTextDocument> document)
{
    const std::lock_guard lock(m_mutex);
    // Nobody waits for this queue, so no notification is needed.
    m_handedBack.push_back(std::move(document));
}

void LaidOutChunks::allPainted()
{
    const std::lock_guard lock(m_mutex);
    m_painted = true;
    m_changed.notify_all();
}

std::deque<std::unique_ptr<QTextDocument>> LaidOutChunks::waitUntilPainted()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_painted; });
    return std::exchange(m_handedBack, {});
}
