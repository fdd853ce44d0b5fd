// Frame times: what the frames carry and what the host reads of them.
#include "play_engine.h"
#include "play_engine_parts.h"

#include <algorithm>

#include "stream_type.h"

void PlayEngine::TakeFrameTime(const FrameInfo* f) {
    const bool key = f->nSubType == kVideoI;
    // Frames of a finer clock carry their own time; the others count from
    // the time of their I-frame, in whole seconds.
    uint32_t ms = 0;
    if (f->nTimeMs != 0)
        ms = f->nTimeMs;
    else if (key && f->tTime != 0)
        ms = f->tTime * 1000u;
    const uint64_t stamp = m_stamp.load();
    if (ms == 0) {
        // Each I-frame counts its frames afresh, timed or not.
        const uint32_t count = key ? 0u : static_cast<uint32_t>(stamp) + 1u;
        m_stamp = (stamp >> 32) << 32 | count;
        return;
    }
    if (!m_timed)
        m_firstMs = ms;
    // One word, so that a query never sees the new time with the old count.
    m_stamp = uint64_t{ms} << 32;
    m_timed = true;
}

uint32_t PlayEngine::GetTimestampMs() const {
    // The time of the picture on show: with a clock the play thread runs
    // ahead of it by the pictures queued, and a decoder that reorders gives
    // pictures behind the frames it takes.
    const int64_t shown = clock.GetPresentedTag();
    return shown >= 0 ? static_cast<uint32_t>(shown) : FrameTimeMs();
}

uint32_t PlayEngine::FrameTimeMs() const {
    if (!m_timed)
        return 0;
    const uint64_t stamp = m_stamp.load();
    const uint32_t perFrame = 1000u / static_cast<uint32_t>(nFrameRate.load());
    return (static_cast<uint32_t>(stamp >> 32) - m_firstMs) + perFrame * static_cast<uint32_t>(stamp);
}

bool PlayEngine::FramesCarryTime() const { return nDemuxType != STREAM_AVI; }

void PlayEngine::GetFrameTime(int* pTime) {
    if (!pTime)
        return;
    const LastIFrameInfo last = GetLastIFrame();
    if (nDemuxType == STREAM_FD) {
        const uint32_t s = last.tTime +
                           static_cast<uint32_t>(nFramesSinceI.load()) / static_cast<uint32_t>(nFrameRate.load());
        const time_t t = static_cast<time_t>(s);
        struct tm local {};
        if (!localtime_r(&t, &local))
            return;
        pTime[0] = local.tm_year + 1900;
        pTime[1] = local.tm_mon + 1;
        pTime[2] = local.tm_mday;
        pTime[3] = local.tm_hour;
        pTime[4] = local.tm_min;
        pTime[5] = local.tm_sec;
        return;
    }
    pTime[0] = static_cast<int>(last.nYear);
    pTime[1] = static_cast<int>(last.nMonth);
    pTime[2] = static_cast<int>(last.nDay);
    pTime[3] = static_cast<int>(last.nHour);
    pTime[4] = static_cast<int>(last.nMinute);
    pTime[5] = static_cast<int>(last.nSecond);
}
