/*
 * Hands out frame records and takes them back through two ring queues of bare pointers, while
 * m_all alone owns the records. A record taken from the free queue is out with the caller until it
 * is pushed as ready or recycled.
 */
#include "frame_pool.h"

#include <algorithm>
#include <new>

void FramePool::Fifo::Reserve(size_t n) {
    if (n <= m_slots.size())
        return;
    // At least doubles, so that growth stays rare: a ring of 100 asked for 101 becomes 200.
    n = std::max(n, 2 * m_slots.size());
    std::vector<FrameInfo*> slots(n, nullptr);
    // Unrolls the ring so that the oldest entry lands in slot 0, which lets m_head restart at 0.
    for (size_t i = 0; i < m_count; ++i)
        slots[i] = m_slots[(m_head + i) % m_slots.size()];
    m_slots.swap(slots);
    m_head = 0;
}

void FramePool::Fifo::Push(FrameInfo* f) {
    if (m_count == m_slots.size())
        Reserve(m_count + 1);
    // With 100 slots, head 98 and 5 queued, the new entry wraps round to slot 3.
    m_slots[(m_head + m_count) % m_slots.size()] = f;
    ++m_count;
}

FrameInfo* FramePool::Fifo::Pop() {
    if (m_count == 0)
        return nullptr;
    FrameInfo* f = m_slots[m_head];
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
    return f;
}

FramePool::FramePool() {
    m_all.reserve(kInitialRecords);
    m_free.Reserve(kInitialRecords);
    m_ready.Reserve(kInitialRecords);
    for (size_t i = 0; i < kInitialRecords; ++i) {
        if (FrameInfo* f = NewRecord())
            m_free.Push(f);
    }
}

FramePool::~FramePool() = default;

FrameInfo* FramePool::NewRecord() {
    std::unique_ptr<FrameInfo> f(new (std::nothrow) FrameInfo());
    if (!f)
        return nullptr;
    m_all.push_back(std::move(f));
    // Every record can sit in either queue: keep room for all of them so
    // that pushing back a record never allocates.
    m_free.Reserve(m_all.size());
    m_ready.Reserve(m_all.size());
    return m_all.back().get();
}

FrameInfo* FramePool::GetFreeFrame() {
    if (FrameInfo* f = m_free.Pop())
        return f;
    return NewRecord();
}

FrameInfo* FramePool::PopReady() { return m_ready.Pop(); }

void FramePool::PushReady(FrameInfo* f) { m_ready.Push(f); }

void FramePool::Recycle(FrameInfo* f) { m_free.Push(f); }

void FramePool::RecycleAllReady() {
    while (FrameInfo* f = m_ready.Pop())
        m_free.Push(f);
}
