#include "frame_queue.h"

#include <cstring>
#include <new>

#include "auto_lock.h"

FrameQueue::FrameQueue(Mode mode) : m_mode(mode), m_sleep([this](unsigned ms) { WaitWhileRunning(ms); }) {}

void FrameQueue::WaitWhileRunning(unsigned ms) {
    std::unique_lock<std::mutex> lock(m_wakeLock);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_bRunning.load(); });
}

void FrameQueue::SetRunning(BYTE b) {
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_bRunning = b;
    }
    if (!b)
        m_wake.notify_all();
}

FrameQueue::~FrameQueue() { Free(); }

void FrameQueue::Alloc(int nCount, int nBlockSize) {
    AutoLock lock(m_cs);
    FreeLocked();
    m_nCount = nCount;
    m_nBlockSize = nBlockSize;
    if (nCount <= 0 || nBlockSize <= 0)
        return;
    // Zeroed: parts of a block that no decoder fills never show old memory.
    m_pBlock = PageBlock(static_cast<size_t>(nCount) * static_cast<size_t>(nBlockSize));
    m_nodes.reset(new (std::nothrow) FrameBufferInfo[nCount]);
    if (!m_pBlock || !m_nodes) {
        m_pBlock.reset();
        m_nodes.reset();
        return;
    }
    BuildFreeList();
    m_bAllocated = true;
}

void FrameQueue::Free() {
    AutoLock lock(m_cs);
    FreeLocked();
}

void FrameQueue::FreeLocked() {
    FreeFreeList();
    FreeDataList();
    m_bAllocated = false;
    m_nodes.reset();
    m_pBlock.reset();
    m_pCurrent = nullptr;
    m_nCurrentLen = 0;
}

void FrameQueue::Reset() {
    AutoLock lock(m_cs);
    FreeFreeList();
    FreeDataList();
    if (m_bAllocated)
        BuildFreeList();
    m_pCurrent = nullptr;
    m_nCurrentLen = 0;
}

void FrameQueue::Resize(int nBlockSize) {
    AutoLock lock(m_cs);
    Alloc(m_nCount, nBlockSize);
}

BYTE* FrameQueue::GetWriteBuffer() {
    AutoLock lock(m_cs);
    return m_nFreeCount > 1 ? m_pFreeHead->pData : nullptr;
}

bool FrameQueue::Pace() {
    if (!m_bAllocated)
        return false;
    if (m_nDataCount >= (2 * m_nCount) / 3)
        m_sleep(kPaceSleepMs);
    while (m_nFreeCount < 2) {
        if (!m_bRunning || !m_bAllocated)
            return false;
        m_sleep(kPaceSleepMs);
    }
    return true;
}

bool FrameQueue::Write(const FrameBufferInfo* pIn) {
    if (!pIn)
        return false;
    if (m_mode == Mode::Lend && !Pace())
        return false;
    AutoLock lock(m_cs);
    const int size = pIn->nSize;
    if (!m_pFreeHead || size < 0 || size > m_nBlockSize)
        return false;
    if (m_mode == Mode::Lend) {
        // Only the block GetWriteBuffer handed out: one that a reset has
        // since given back to the list (or a buffer of the writer's own)
        // would end up in two nodes, or be lent while it is still written.
        if (pIn->pData != m_pFreeHead->pData)
            return false;
    } else if (size > 0 && !pIn->pData) {
        return false;
    }
    FrameBufferInfo* node = PopFree();
    node->nParam1 = pIn->nParam1;
    node->nParam2 = pIn->nParam2;
    node->nParam3 = pIn->nParam3;
    node->nSize = size;
    if (m_mode == Mode::Copy && size > 0)
        std::memcpy(node->pData, pIn->pData, static_cast<size_t>(size));
    PushData(node);
    return true;
}

bool FrameQueue::Read(FrameBufferInfo* pOut) {
    if (!pOut)
        return false;
    AutoLock lock(m_cs);
    if (!m_pDataHead)
        return false;
    if (m_mode == Mode::Copy && m_pDataHead->nSize > 0 && !pOut->pData)
        return false;
    FrameBufferInfo* node = PopData();
    pOut->nParam1 = node->nParam1;
    pOut->nParam2 = node->nParam2;
    pOut->nParam3 = node->nParam3;
    pOut->nSize = node->nSize;
    if (m_mode == Mode::Copy) {
        if (node->nSize > 0)
            std::memcpy(pOut->pData, node->pData, static_cast<size_t>(node->nSize));
    } else {
        pOut->pData = node->pData;
        m_pCurrent = node->pData;
        m_nCurrentLen = node->nSize;
        PushFreeLent(node);
        return true;
    }
    PushFree(node);
    return true;
}

BYTE* FrameQueue::GetCurrentBuffer() {
    AutoLock lock(m_cs);
    return m_pCurrent;
}

void FrameQueue::SetCurrentBuffer(BYTE* p, int nLen) {
    AutoLock lock(m_cs);
    m_pCurrent = p;
    m_nCurrentLen = p ? nLen : 0;
}

int FrameQueue::GetCurrentLength() {
    AutoLock lock(m_cs);
    return m_nCurrentLen;
}

namespace {
FrameBufferInfo* PopHead(FrameBufferInfo*& head, FrameBufferInfo*& tail, std::atomic<int>& count) {
    FrameBufferInfo* node = head;
    if (!node)
        return nullptr;
    head = node->pNext;
    if (head)
        head->pPrev = nullptr;
    else
        tail = nullptr;
    node->pNext = node->pPrev = nullptr;
    --count;
    return node;
}

void PushTail(FrameBufferInfo* node, FrameBufferInfo*& head, FrameBufferInfo*& tail, std::atomic<int>& count) {
    node->pNext = nullptr;
    node->pPrev = tail;
    if (tail)
        tail->pNext = node;
    else
        head = node;
    tail = node;
    ++count;
}
}  // namespace

FrameBufferInfo* FrameQueue::PopFree() { return PopHead(m_pFreeHead, m_pFreeTail, m_nFreeCount); }
FrameBufferInfo* FrameQueue::PopData() { return PopHead(m_pDataHead, m_pDataTail, m_nDataCount); }
void FrameQueue::PushFree(FrameBufferInfo* node) { PushTail(node, m_pFreeHead, m_pFreeTail, m_nFreeCount); }
void FrameQueue::PushData(FrameBufferInfo* node) { PushTail(node, m_pDataHead, m_pDataTail, m_nDataCount); }

// The block lent now goes to the tail, where no writer reaches it while it
// may be shown; the one lent before it moves from the tail to just behind the
// head, so it is written next (its pages are resident) and the head, which a
// writer may be filling, stays where it is.
void FrameQueue::PushFreeLent(FrameBufferInfo* node) {
    FrameBufferInfo* before = m_pFreeTail;
    FrameBufferInfo* head = m_pFreeHead;
    if (before && before != head && before->pPrev != head) {
        m_pFreeTail = before->pPrev;
        m_pFreeTail->pNext = nullptr;
        before->pPrev = head;
        before->pNext = head->pNext;
        head->pNext->pPrev = before;
        head->pNext = before;
    }
    PushFree(node);
}

// The nodes live in one array made with the block: emptying a list only
// unlinks them.
void FrameQueue::FreeFreeList() {
    m_pFreeHead = m_pFreeTail = nullptr;
    m_nFreeCount = 0;
}

void FrameQueue::FreeDataList() {
    m_pDataHead = m_pDataTail = nullptr;
    m_nDataCount = 0;
}

void FrameQueue::BuildFreeList() {
    const int count = m_nCount;
    const size_t size = static_cast<size_t>(m_nBlockSize.load());
    for (int i = 0; i < count; ++i) {
        FrameBufferInfo& node = m_nodes[i];
        node = FrameBufferInfo{};
        node.pData = m_pBlock.get() + static_cast<size_t>(i) * size;
        PushFree(&node);
    }
}
