#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "crit_sec.h"
#include "frame_buffer_info.h"
#include "page_block.h"

// A fixed count of equal blocks in one allocation, shared out by two FIFO
// lists: the free blocks and the filled blocks in arrival order. One writer
// thread fills it, one reader thread empties it.
//
// A copying queue (sound) copies the data in on Write and out on Read. A
// lending queue (pictures) never copies: the writer decodes straight into the
// block that GetWriteBuffer returns and hands that address to Write, and Read
// lends the block to the reader until a later Read. Since a writer only takes
// the free head while two blocks are free, the block lent last (the tail of
// the free list) keeps its picture until another is lent; Reset, Resize,
// Free and SetCurrentBuffer end that for the block lent before them.
//
// The blocks come from the kernel as zeros and are resident only once
// written. A lending queue hands out the blocks freed last first (behind the
// head a writer may be filling), so a queue kept partly full touches only
// about as many blocks as it holds at once, not all of them.
class FrameQueue {
public:
    enum class Mode { Copy, Lend };
    static constexpr unsigned kPaceSleepMs = 45;
    using SleepFn = std::function<void(unsigned ms)>;

    explicit FrameQueue(Mode mode);
    ~FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // The queue is freed first; when the memory cannot be had (or a size is
    // not positive) it stays without blocks, and Write and Read fail.
    void Alloc(int nCount, int nBlockSize);
    // No block afterwards.
    void Free();
    // Every filled block is dropped; all are free again, same memory.
    void Reset();
    // Same count, new block size, all blocks free.
    void Resize(int nBlockSize);

    int GetDataCount() const { return m_nDataCount.load(); }
    int GetFreeCount() const { return m_nFreeCount.load(); }
    int GetCount() const { return m_nCount.load(); }
    int GetBlockSize() const { return m_nBlockSize.load(); }
    Mode GetMode() const { return m_mode; }
    // While not running, a lending Write that has to wait gives up; a pause
    // under way ends at once, so a stop never waits one out.
    void SetRunning(BYTE b);
    // Waits up to ms, less when the queue stops running meanwhile.
    void WaitWhileRunning(unsigned ms);
    BYTE IsRunning() const { return m_bRunning.load(); }

    // The block the next Write of a lending queue must fill: the free head,
    // while at least two blocks are free; else null.
    BYTE* GetWriteBuffer();
    // True when a block was filled and queued. A lending queue first paces
    // its writer: one pause once two thirds are filled, then pauses while
    // fewer than two blocks are free (false when stopped meanwhile); it then
    // takes only pIn->pData == the free head's block. Data longer than a
    // block is refused. A copying queue never waits.
    bool Write(const FrameBufferInfo* pIn);
    // True when the oldest filled block was taken (pOut untouched otherwise).
    // Copying: nSize bytes are copied to pOut->pData, which has room for a
    // block. Lending: pOut->pData becomes the block, and so does the current
    // buffer.
    bool Read(FrameBufferInfo* pOut);
    // The block lent last, or the buffer set; null after Alloc, Reset, Free.
    BYTE* GetCurrentBuffer();
    // p holds a w x h picture in nLen bytes, which readers may copy; its
    // owner clears it here before freeing it.
    void SetCurrentBuffer(BYTE* p, int nLen = 0, int w = 0, int h = 0);
    // The bytes of the current buffer's picture: the length the block was
    // written with, or the one set; 0 without a current buffer.
    int GetCurrentLength();

    // A picture copied out of the queue, with the size it was written with.
    struct PictureCopy {
        std::unique_ptr<BYTE[]> data;  // w x h x 3/2 bytes
        int width = 0;
        int height = 0;
    };
    // The current picture, copied under the queue's lock, so no resize or
    // free can take it away during the copy; empty when there is none or
    // its size does not fit its length.
    PictureCopy CopyCurrent();

    // The pauses of a lending writer; by default a real sleep.
    void SetSleepForTest(SleepFn sleep) { m_sleep = std::move(sleep); }

private:
    // Called with m_cs held.
    FrameBufferInfo* PopFree();
    FrameBufferInfo* PopData();
    void PushFree(FrameBufferInfo* node);
    void PushFreeLent(FrameBufferInfo* node);
    void PushData(FrameBufferInfo* node);
    void FreeFreeList();
    void FreeDataList();
    void BuildFreeList();
    void FreeLocked();
    void SetCurrentLocked(BYTE* p, int nLen, int w, int h);
    bool Pace();

    const Mode m_mode;
    PageBlock m_pBlock;
    std::unique_ptr<FrameBufferInfo[]> m_nodes;  // made with the block
    std::atomic<BYTE> m_bRunning{1};
    std::atomic<bool> m_bAllocated{false};
    std::atomic<int> m_nCount{0};
    std::atomic<int> m_nBlockSize{0};
    FrameBufferInfo* m_pFreeTail = nullptr;
    FrameBufferInfo* m_pFreeHead = nullptr;
    std::atomic<int> m_nFreeCount{0};  // read unlocked for pacing only
    FrameBufferInfo* m_pDataTail = nullptr;
    FrameBufferInfo* m_pDataHead = nullptr;
    std::atomic<int> m_nDataCount{0};
    BYTE* m_pCurrent = nullptr;
    int m_nCurrentLen = 0;  // the current picture's bytes and size
    int m_nCurrentWidth = 0;
    int m_nCurrentHeight = 0;
    CritSec m_cs;  // both lists, the current buffer and the allocation
    SleepFn m_sleep;
    std::mutex m_wakeLock;  // only for the pacing pause
    std::condition_variable m_wake;
};
