#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "frame_info.h"

// The records of one parser: a queue of parsed frames not yet taken and a
// queue of records free for reuse, both first in, first out. The pool owns
// every record it ever made, wherever it is at the moment, and frees them
// all with itself. It grows when more than kInitialRecords are out at once
// and never shrinks; in steady state it does not allocate.
class FramePool {
public:
    static constexpr size_t kInitialRecords = 100;

    FramePool();
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // The front of the free queue, not cleared; a new zero-filled record when
    // the free queue is empty. Null only when memory runs out.
    FrameInfo* GetFreeFrame();
    // The front of the ready queue, or null.
    FrameInfo* PopReady();
    void PushReady(FrameInfo* f);
    void Recycle(FrameInfo* f);
    // Moves every ready record, in order, to the free queue.
    void RecycleAllReady();

    size_t ReadyCount() const { return m_ready.Size(); }
    size_t FreeCount() const { return m_free.Size(); }
    size_t TotalCount() const { return m_all.size(); }

private:
    // A queue of record pointers in a ring that grows only with the pool.
    class Fifo {
    public:
        void Reserve(size_t n);
        void Push(FrameInfo* f);
        FrameInfo* Pop();
        size_t Size() const { return m_count; }

    private:
        std::vector<FrameInfo*> m_slots;
        size_t m_head = 0;
        size_t m_count = 0;
    };

    FrameInfo* NewRecord();

    std::vector<std::unique_ptr<FrameInfo>> m_all;
    Fifo m_ready;
    Fifo m_free;
};
