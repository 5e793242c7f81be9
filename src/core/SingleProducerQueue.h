#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

// An unbounded first-in, first-out queue between exactly one producing and
// one consuming thread, with no lock and no read-modify-write operation on
// either side: a push is a few plain stores and one releasing store of the
// chunk's item count, a drain one acquiring load per chunk. Items live in
// fixed chunks linked in order; the consumer hands a chunk it has emptied
// back to the producer for reuse, so a steady stream allocates nothing.
// Which thread is the producer may change only through a synchronisation
// that orders the old producer's pushes before the new one's.
template<typename T, uint32_t ChunkItems = 256>
class SingleProducerQueue
{
public:
    SingleProducerQueue() : m_tail(new Chunk), m_head(m_tail) {}
    // No thread may push or drain any more.
    ~SingleProducerQueue()
    {
        std::vector<T> rest;
        drainInto(rest); // walks to the last chunk, freeing the others
        delete m_head;
        delete m_spare.load(std::memory_order_relaxed);
    }
    SingleProducerQueue(const SingleProducerQueue&) = delete;
    SingleProducerQueue& operator=(const SingleProducerQueue&) = delete;

    // Producer only.
    void push(T&& item)
    {
        if (m_tailCount == ChunkItems) [[unlikely]]
            startChunk();
        new (m_tail->slot(m_tailCount)) T(std::move(item));
        ++m_tailCount;
        m_tail->published.store(m_tailCount, std::memory_order_release);
    }

    // Consumer only: moves every item published so far to the end of out.
    void drainInto(std::vector<T>& out)
    {
        while (true) {
            const uint32_t published = m_head->published.load(std::memory_order_acquire);
            for (uint32_t i = m_headCount; i < published; ++i) {
                T* item = m_head->slot(i);
                out.push_back(std::move(*item));
                item->~T();
            }
            m_headCount = published;
            if (published < ChunkItems)
                return;
            Chunk* next = m_head->next.load(std::memory_order_acquire);
            if (!next)
                return;
            Chunk* emptied = std::exchange(m_head, next);
            m_headCount = 0;
            delete m_spare.exchange(emptied, std::memory_order_acq_rel);
        }
    }

private:
    struct Chunk
    {
        // Written by the producer on every push, read by the consumer once
        // per drain: on a line of its own, away from the items.
        alignas(64) std::atomic<uint32_t> published{0};
        std::atomic<Chunk*> next{nullptr};
        alignas(64) unsigned char storage[ChunkItems * sizeof(T)];

        T* slot(uint32_t index) { return std::launder(reinterpret_cast<T*>(storage + index * sizeof(T))); }
    };
    static_assert(alignof(T) <= 64);

    void startChunk()
    {
        Chunk* chunk = m_spare.exchange(nullptr, std::memory_order_acquire);
        if (chunk) {
            chunk->published.store(0, std::memory_order_relaxed);
            chunk->next.store(nullptr, std::memory_order_relaxed);
        } else {
            chunk = new Chunk;
        }
        // Publishes the reset counts together with the link.
        m_tail->next.store(chunk, std::memory_order_release);
        m_tail = chunk;
        m_tailCount = 0;
    }

    // Producer side, consumer side and the spare each on their own line, so
    // neither thread's bookkeeping takes the other's line away.
    alignas(64) Chunk* m_tail;
    uint32_t m_tailCount = 0;
    alignas(64) Chunk* m_head;
    uint32_t m_headCount = 0;
    alignas(64) std::atomic<Chunk*> m_spare{nullptr};
};
