#pragma once

#include "mm_timer.h"
#include "play_clock.h"
#include "support/frame_recorder.h"

using ClockRecorder = FrameRecorder;

// Queues one picture as the engine does: decoded into the block that the
// queue hands out, then written.
inline BYTE* QueuePicture(PlayClock& clock, int w, int h) {
    FrameQueue& q = clock.GetVideoQueue();
    BYTE* p = q.GetWriteBuffer();
    if (!p)
        return nullptr;
    FrameBufferInfo rec;
    rec.pData = p;
    rec.nSize = w * h * 3 / 2;
    rec.nParam1 = w;
    rec.nParam2 = h;
    return q.Write(&rec) ? p : nullptr;
}

// Timers set meanwhile fire only by hand.
struct ManualTimers {
    ManualTimers() { MmTimerSetManualForTest(true); }
    ~ManualTimers() { MmTimerSetManualForTest(false); }
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;
};
