// The stream ring: whole-or-nothing appends, reads in order, size limits,
// and a producer and a consumer on two threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "stream_ring.h"

namespace {
// The bytes count up from first and wrap after 255, so blocks of up to 256 bytes hold no value
// twice and a misplaced byte shows.
std::vector<uint8_t> Counting(uint32_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}
}  // namespace

TEST(StreamRing, SizeLimits) {
    StreamRing ring;
    // One byte outside either end of the range 51200 to 102400000 is refused, and the ring stays
    // closed.
    EXPECT_FALSE(ring.Open(51199));
    EXPECT_FALSE(ring.Open(102400001));
    EXPECT_FALSE(ring.IsOpen());
    EXPECT_TRUE(ring.Open(102400000));
    EXPECT_EQ(ring.Size(), 102400000u);
    // Opening a ring that is already open gives it the new size.
    ASSERT_TRUE(ring.Open(51200));
    EXPECT_EQ(ring.Size(), 51200u);
    // Passing false lifts the size range, which lets the tests below use tiny rings, but a size of
    // 0 is still refused.
    EXPECT_FALSE(ring.Open(0, false));
}

TEST(StreamRing, FullRingRefusesOneMoreByte) {
    StreamRing ring;
    ASSERT_TRUE(ring.Open(51200));
    std::vector<uint8_t> block = Counting(51200, 0);
    // The whole size is usable: no byte is kept back to tell a full ring from an empty one.
    ASSERT_TRUE(ring.Append(block.data(), 51200));
    EXPECT_EQ(ring.Remaining(), 51200u);
    uint8_t one = 7;
    EXPECT_FALSE(ring.Append(&one, 1));
    EXPECT_EQ(ring.Remaining(), 51200u);
    uint8_t out[10];
    // Reading one byte makes room for exactly one more, so of the two appends that follow only the
    // first fits.
    ASSERT_EQ(ring.Read(out, 1), 1u);
    EXPECT_TRUE(ring.Append(&one, 1));
    EXPECT_FALSE(ring.Append(&one, 1));
}

TEST(StreamRing, SplitWriteAndWrappingRead) {
    // Ring of 10 with the reader at 5 and the writer at 8.
    StreamRing ring;
    ASSERT_TRUE(ring.Open(10, false));
    std::vector<uint8_t> first = Counting(8, 0);
    ASSERT_TRUE(ring.Append(first.data(), 8));
    uint8_t out[100];
    ASSERT_EQ(ring.Read(out, 5), 5u);
    // A write of 4 is split 2 + 2 over the ring's end.
    std::vector<uint8_t> second = Counting(4, 8);
    ASSERT_TRUE(ring.Append(second.data(), 4));
    // 3 bytes left of the first block plus the 4 new ones.
    EXPECT_EQ(ring.Remaining(), 7u);
    // A read that asks for more than the ring holds returns what is there. These 7 bytes wrap: 5
    // from positions 5 to 9, then 2 from positions 0 and 1.
    ASSERT_EQ(ring.Read(out, 100), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], 5 + i);
    // Both positions now stand at 2.
    std::vector<uint8_t> third = Counting(8, 20);
    ASSERT_TRUE(ring.Append(third.data(), 8));  // 2..9
    ASSERT_EQ(ring.Read(out, 8), 8u);           // ends exactly at the ring's end
    EXPECT_EQ(ring.Remaining(), 0u);
    std::vector<uint8_t> full = Counting(10, 40);
    ASSERT_TRUE(ring.Append(full.data(), 10));  // the reader folded back to 0
    ASSERT_EQ(ring.Read(out, 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), full);
}

TEST(StreamRing, PiecesGoInWholeOrNotAtAll) {
    StreamRing ring;
    ASSERT_TRUE(ring.Open(20, false));
    const uint8_t a[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t b[10] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const StreamRing::Piece three[3] = {{a, 6}, {b, 10}, {a, 6}};  // 22 > 20
    // The first two pieces alone, 16 bytes, would fit. Nothing may be left of them, so the total
    // has to be checked before the first copy.
    EXPECT_FALSE(ring.AppendPieces(three, 3));
    EXPECT_EQ(ring.Remaining(), 0u);
    // 9 bytes would fit, but a null pointer with a length refuses the whole call, including the
    // good piece before it.
    const StreamRing::Piece nullData[2] = {{a, 6}, {nullptr, 3}};
    EXPECT_FALSE(ring.AppendPieces(nullData, 2));
    EXPECT_EQ(ring.Remaining(), 0u);
    const StreamRing::Piece two[2] = {{a, 6}, {b, 10}};
    ASSERT_TRUE(ring.AppendPieces(two, 2));
    uint8_t out[20];
    // Pieces leave no boundary in the ring: one read returns both, joined in order.
    ASSERT_EQ(ring.Read(out, 20), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], i + 1);
}

TEST(StreamRing, ClosedOrResetRingReadsNothing) {
    StreamRing ring;
    uint8_t out[4];
    const uint8_t in[4] = {1, 2, 3, 4};
    EXPECT_FALSE(ring.Append(in, 4));
    EXPECT_EQ(ring.Read(out, 4), 0u);
    ASSERT_TRUE(ring.Open(16, false));
    ASSERT_TRUE(ring.Append(in, 4));
    // Reset drops the 4 unread bytes but leaves the ring open, so the next append works. Close
    // drops them too, and later appends are refused.
    ring.Reset();
    EXPECT_EQ(ring.Remaining(), 0u);
    EXPECT_EQ(ring.Read(out, 4), 0u);
    ASSERT_TRUE(ring.Append(in, 4));
    ring.Close();
    EXPECT_EQ(ring.Remaining(), 0u);
    EXPECT_EQ(ring.Read(out, 4), 0u);
    EXPECT_FALSE(ring.Append(in, 4));
}

// Random appends and reads against a deque: the same bytes come out, a write
// is refused exactly when it does not fit, and reads that end exactly at the
// ring's end happen along the way.
TEST(StreamRing, MatchesModelOverRandomOperations) {
    // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 rng(12345);
    for (uint32_t size : {1u, 7u, 10u, 64u, 1000u}) {
        StreamRing ring;
        ASSERT_TRUE(ring.Open(size, false));
        std::deque<uint8_t> model;
        uint8_t next = 0;
        int exactEnds = 0;
        uint64_t readTotal = 0;
        for (int step = 0; step < 20000; ++step) {
            if (rng() % 2 == 0) {
                // Lengths run from 0 to size + 1, so empty blocks and blocks too large even for an
                // empty ring both occur. An empty block must be accepted even when the ring is
                // full.
                uint32_t n = rng() % (size + 2);
                std::vector<uint8_t> block(n);
                for (auto& byte : block)
                    byte = next++;
                bool fits = model.size() + n <= size;
                bool ok = ring.Append(block.data(), n);
                ASSERT_EQ(ok, fits) << "size " << size << " step " << step;
                // After a refusal next steps back by n, so the accepted bytes still form one
                // unbroken count.
                if (ok)
                    model.insert(model.end(), block.begin(), block.end());
                else
                    next = uint8_t(next - n);
            } else {
                uint32_t n = rng() % (size + 2);
                // The spare byte keeps the vector from being empty when n is 0.
                std::vector<uint8_t> out(n + 1);
                uint32_t got = ring.Read(out.data(), n);
                ASSERT_EQ(got, std::min<uint64_t>(n, model.size()));
                for (uint32_t i = 0; i < got; ++i) {
                    ASSERT_EQ(out[i], model.front());
                    model.pop_front();
                }
                readTotal += got;
                // The reader starts at 0, so its total is a multiple of size just when it stands
                // at the ring's end: with size 10, reads of 7 and 3 do that. Empty reads are left
                // out, or they would count the same end again.
                if (got > 0 && readTotal % size == 0)
                    ++exactEnds;
            }
            ASSERT_EQ(ring.Remaining(), model.size());
        }
        // Checks the test itself: without such a read the fold at the ring's end would go untried.
        EXPECT_GT(exactEnds, 0) << "size " << size;
    }
}

// 50 MB through a small ring: nothing lost, nothing duplicated, in order.
TEST(StreamRingConcurrency, ProducerAndConsumerMove50MB) {
    constexpr uint64_t kTotal = 50ull * 1000 * 1000;
    StreamRing ring;
    ASSERT_TRUE(ring.Open(51200));
    // Each byte follows from its index in the stream, so the consumer can check it without sharing
    // data with the producer.
    auto byteAt = [](uint64_t i) { return uint8_t((i * 2654435761u) >> 13); };
    std::thread producer([&] {
        std::mt19937 rng(7);
        std::vector<uint8_t> block(9000);
        uint64_t sent = 0;
        while (sent < kTotal) {
            // Blocks are 1 to 9000 bytes, cut at the end so that the sum is exactly kTotal.
            uint32_t n = uint32_t(std::min<uint64_t>(1 + rng() % block.size(), kTotal - sent));
            for (uint32_t i = 0; i < n; ++i)
                block[i] = byteAt(sent + i);
            // A refused append leaves nothing behind, so the same block can be tried again whole,
            // and sent moves on only once it is in.
            while (!ring.Append(block.data(), n))
                std::this_thread::yield();
            sent += n;
        }
    });
    std::vector<uint8_t> out(65536);
    uint64_t received = 0;
    uint64_t mismatches = 0;
    while (received < kTotal) {
        uint32_t got = ring.Read(out.data(), uint32_t(out.size()));
        // Zero means only that the ring is empty for now. The byte count ends the loop.
        if (got == 0) {
            std::this_thread::yield();
            continue;
        }
        // Mismatches are counted, not asserted: an early return would destroy the producer thread
        // before its join, which ends the program.
        for (uint32_t i = 0; i < got; ++i)
            mismatches += out[i] != byteAt(received + i);
        received += got;
    }
    producer.join();
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ring.Remaining(), 0u);
}
