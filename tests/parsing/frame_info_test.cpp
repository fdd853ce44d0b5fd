/*
 * Checks how a frame record is filled from coded values, and how the pool hands records out and
 * takes them back. The first two tests call free functions on a zeroed record and compare its
 * fields. The pool test follows two records by pointer through the free and ready queues, so each
 * of its steps relies on the queue order the earlier ones left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "frame_info.h"
#include "frame_pool.h"

namespace {

TEST(FrameInfo, AudioRateCodes) {
    const uint32_t rates[] = {8000, 4000, 8000, 11025, 16000, 20000, 22050, 32000, 44100, 48000, 8000};
    for (uint32_t code = 0; code <= 10; ++code) {
        FrameInfo f{};
        f.nEncodeType = Codec::kAlaw;
        set_audio_rate_from_code(&f, BYTE(code));
        EXPECT_EQ(f.nSamplesPerSec, rates[code]) << code;
        EXPECT_EQ(f.nBitsPerSample, 16u) << code;
    }
    FrameInfo f{};
    set_audio_rate_from_code(&f, 255);
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    // The same record now drops from 16 to 8 bits, so sample width depends on the codec already
    // set in it, not on the rate code.
    for (Codec codec : {Codec::kPcm, Codec::kTalkPcm}) {
        f.nEncodeType = codec;
        set_audio_rate_from_code(&f, 2);
        EXPECT_EQ(f.nBitsPerSample, 8u) << CodecNumber(codec);
    }
}

TEST(FrameInfo, PackedTimeToLocalTime) {
    setenv("TZ", "UTC", 1);
    tzset();
    FrameInfo f{};
    // 2063-12-31 23:59:59, the last time the packing can hold.
    set_frame_time(&f, 63u << 26 | 12u << 22 | 31u << 17 | 23u << 12 | 59u << 6 | 59u);
    // The year is an offset from 2000 in the bits from 26 up: 63 gives 2063.
    EXPECT_EQ(f.nYear, 2063u);
    EXPECT_EQ(f.nMonth, 12u);
    EXPECT_EQ(f.nDay, 31u);
    EXPECT_EQ(f.nHour, 23u);
    EXPECT_EQ(f.nMinute, 59u);
    EXPECT_EQ(f.nSecond, 59u);
    // Above 2147483647, so a signed 32-bit time would turn negative here.
    EXPECT_EQ(f.tTime, 2966371199u);
    // Out-of-range fields carry into the next unit as mktime does.
    set_frame_time(&f, 24u << 26 | 1u << 22 | 31u << 17 | 23u << 12 | 59u << 6 | 60u);
    EXPECT_EQ(f.tTime, 1706745600u);  // 2024-02-01 00:00:00
}

TEST(FramePool, QueuesAreFirstInFirstOutAndRecordsComeBackUncleared) {
    FramePool pool;
    EXPECT_EQ(pool.FreeCount(), FramePool::kInitialRecords);
    FrameInfo* a = pool.GetFreeFrame();
    FrameInfo* b = pool.GetFreeFrame();
    EXPECT_EQ(a->nType, 0u);
    a->nType = 2;
    pool.PushReady(a);
    pool.PushReady(b);
    EXPECT_EQ(pool.PopReady(), a);
    pool.PushReady(a);
    pool.RecycleAllReady();
    EXPECT_EQ(pool.ReadyCount(), 0u);
    EXPECT_EQ(pool.PopReady(), nullptr);
    // b then a went to the back of the free queue, behind the 98 untouched.
    for (size_t i = 0; i < FramePool::kInitialRecords - 2; ++i)
        pool.GetFreeFrame();
    EXPECT_EQ(pool.GetFreeFrame(), b);
    FrameInfo* again = pool.GetFreeFrame();
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->nType, 2u);
    // Empty free queue: the pool grows.
    std::set<FrameInfo*> fresh;
    // All 100 initial records are out and none came back, so each call must add one.
    for (int i = 0; i < 10; ++i)
        fresh.insert(pool.GetFreeFrame());
    EXPECT_EQ(fresh.size(), 10u);
    EXPECT_EQ(pool.TotalCount(), FramePool::kInitialRecords + 10);
}

}  // namespace
