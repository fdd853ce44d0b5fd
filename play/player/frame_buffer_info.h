#pragma once

#include "qlplayer.h"

// A node of a FrameQueue, and the record by which callers hand a block in
// and receive one out.
struct FrameBufferInfo {
    FrameBufferInfo* pNext = nullptr;  // toward the tail of its list
    FrameBufferInfo* pPrev = nullptr;  // toward the head
    // A node's block; in a caller's record the caller's buffer (the filled
    // data of a write, the target of a copying read) or the block a lending
    // read hands out.
    BYTE* pData = nullptr;
    int nParam1 = 0;  // picture width, or bits per sample
    int nParam2 = 0;  // picture height, or sample rate in Hz
    int nParam3 = 0;  // pictures: a tag (the played time), or channel count
    int nSize = 0;    // bytes of data
};
