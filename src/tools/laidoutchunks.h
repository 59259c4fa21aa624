#pragma once

#include "tools/toolerror.h"

#include <QTextDocument>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// The chunks of a document laid out on one thread and painted on another, in order: the
// laying out goes on while the chunks before are painted, at most `ahead` chunks ahead.
// Painted chunks go back to the producer to be destroyed there: their memory came from
// its allocator arena, and freeing it on the painting thread would contend for that
// arena's lock with every allocation the laying out makes meanwhile.
// One producer thread, one consumer thread, which takes every chunk.
class LaidOutChunks
{
public:
    struct Chunk {
        std::unique_ptr<QTextDocument> document; // laid out, owned by the painting thread
        int pages = 0; // its first pages to paint
    };

    explicit LaidOutChunks(int ahead) : m_ahead(std::size_t(ahead)) {}

    // Producer: hands a chunk on, waiting while `ahead` chunks wait to be painted; answers
    // the documents painted and handed back since, for the producer to destroy.
    std::deque<std::unique_ptr<QTextDocument>> put(Chunk chunk);
    // Producer: no chunk follows; failure says why the rest of the document is missing.
    void finish(std::optional<ToolError> failure);
    // Consumer: the next chunk in order, waiting for it; nothing once every chunk was
    // taken and the producer finished.
    std::optional<Chunk> take();
    // Consumer, after the producer finished.
    const std::optional<ToolError> &failure() const { return m_failure; }
    // Consumer: a painted document goes back, already moved to the producer's thread.
    void handBack(std::unique_ptr<QTextDocument> document);
    // Consumer: every chunk is painted and let go of.
    void allPainted();
    // Producer: waits until every chunk is painted and let go of; answers the documents
    // handed back and not yet taken.
    std::deque<std::unique_ptr<QTextDocument>> waitUntilPainted();

private:
    const std::size_t m_ahead;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_chunks;
    std::deque<std::unique_ptr<QTextDocument>> m_handedBack;
    bool m_finished = false;
    bool m_painted = false;
    std::optional<ToolError> m_failure;
};
