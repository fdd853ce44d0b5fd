/*
 * Checks a queue of equal blocks that passes pictures or sound from a writer to a reader. In Lend
 * mode the writer fills the block from GetWriteBuffer and hands the same pointer to Write; the
 * reader then gets that very block, which stays out of the writer's reach until the next read. In
 * Copy mode the bytes are copied in by Write and out by Read into the reader's own buffer.
 * Everything runs on one thread: where Write would pause for a reader, a replaced sleep function
 * records the pause or does what the other thread would have done.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "frame_queue.h"

namespace {
constexpr int kPicBlocks = 30;
// Room for one 704 x 576 picture at one and a half bytes per pixel: 704 * 576 * 3 / 2 = 608,256.
constexpr int kPicSize = 608256;
constexpr int kSoundBlocks = 20;
constexpr int kSoundSize = 16384;

// Picture records carry width and height in the first two parameters.
FrameBufferInfo Rec(BYTE* p, int size, int a = 0, int b = 0, int c = 0) {
    FrameBufferInfo r;
    r.pData = p;
    r.nSize = size;
    r.nParam1 = a;
    r.nParam2 = b;
    r.nParam3 = c;
    return r;
}

// Writes one picture the way the engine does: into the block GetWriteBuffer
// hands out.
BYTE* WritePicture(FrameQueue& q, int size, int w = 704, int h = 576) {
    // Null can mean two things to the caller: no block was to be had, or Write refused the one
    // that was filled.
    BYTE* p = q.GetWriteBuffer();
    if (!p)
        return nullptr;
    FrameBufferInfo r = Rec(p, size, w, h);
    return q.Write(&r) ? p : nullptr;
}
}  // namespace

TEST(FrameQueue, PictureWriterPacing) {
    struct Case {
        const char* what;
        int filled;
        BYTE running;
        // Counted from 1, so 0 matches no call.
        int actAtSleep;  // the recording sleep acts at this call (0: never)
        bool readAtAct;  // frees a block (else clears the running flag)
        bool written;
        size_t sleeps;
    } cases[] = {
        {"below two thirds", 19, 1, 0, false, true, 0},
        {"two thirds filled: one pause", 20, 1, 0, false, true, 1},
        {"two blocks free", 28, 1, 0, false, true, 1},
        {"one block free: waits until a read", 29, 1, 3, true, true, 3},
        {"stopped while waiting", 29, 1, 2, false, false, 2},
        {"stopped with room to write", 5, 0, 0, false, true, 0},
    };
    for (const auto& c : cases) {
        FrameQueue q(FrameQueue::Mode::Lend);
        q.Alloc(kPicBlocks, kPicSize);
        // Filling past 20 blocks can already pause; this keeps those pauses short and out of the
        // recorded ones.
        q.SetSleepForTest([](unsigned) {});
        // The blocks lie one after another and nothing has been read yet, so after c.filled writes
        // the free head is c.filled blocks beyond this one.
        BYTE* base = q.GetWriteBuffer();
        for (int i = 0; i < c.filled; ++i)
            ASSERT_NE(WritePicture(q, 100), nullptr) << c.what;
        // Set after the filling, so that the flag affects just the write under test.
        q.SetRunning(c.running);

        std::vector<unsigned> sleeps;
        // Called from within Write, in place of the other thread. In the row that waits for a
        // read, the first two calls do nothing and the third frees a block, so Write succeeds
        // after 3 pauses.
        q.SetSleepForTest([&](unsigned ms) {
            sleeps.push_back(ms);
            if (sleeps.size() != static_cast<size_t>(c.actAtSleep))
                return;
            if (c.readAtAct) {
                FrameBufferInfo out;
                ASSERT_TRUE(q.Read(&out));
            } else {
                // Clearing the flag ends the wait without a write. It does not forbid writing as
                // such: the last row is stopped from the start and still succeeds, without a
                // pause.
                q.SetRunning(0);
            }
        });
        // The free head: with one block free GetWriteBuffer has none to give.
        FrameBufferInfo in = Rec(base + static_cast<size_t>(c.filled) * kPicSize, 100, 704, 576);
        EXPECT_EQ(q.Write(&in), c.written) << c.what;
        EXPECT_EQ(sleeps.size(), c.sleeps) << c.what;
        for (unsigned ms : sleeps)
            EXPECT_EQ(ms, FrameQueue::kPaceSleepMs) << c.what;
        // For the row with the read: 29 filled + 1 written - 1 read = 29.
        EXPECT_EQ(q.GetDataCount(), c.filled + (c.written ? 1 : 0) - (c.readAtAct ? 1 : 0)) << c.what;
    }
}

TEST(FrameQueue, SoundQueueNeverWaits) {
    FrameQueue q(FrameQueue::Mode::Copy);
    q.Alloc(kSoundBlocks, kSoundSize);
    int sleeps = 0;
    q.SetSleepForTest([&](unsigned) { ++sleeps; });
    std::vector<BYTE> pcm(320, 7);
    FrameBufferInfo in = Rec(pcm.data(), 320, 16, 8000, 1);
    for (int i = 0; i < kSoundBlocks; ++i)
        ASSERT_TRUE(q.Write(&in));
    // All 20 blocks can be filled here, whereas a picture queue keeps one back.
    EXPECT_FALSE(q.Write(&in)) << "a full sound queue refuses at once";
    EXPECT_EQ(sleeps, 0);
    EXPECT_EQ(q.GetDataCount(), kSoundBlocks);
}

TEST(FrameQueue, SoundBlocksAreCopiedUpToTheBlockSize) {
    struct Case {
        int size;
        bool accepted;
    } cases[] = {{0, true}, {1, true}, {kSoundSize, true}, {kSoundSize + 1, false}, {-1, false}};
    for (const auto& c : cases) {
        FrameQueue q(FrameQueue::Mode::Copy);
        q.Alloc(kSoundBlocks, kSoundSize);
        // One byte longer than a block, so that the oversized row still describes memory that
        // exists.
        std::vector<BYTE> pcm(kSoundSize + 1);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<BYTE>(i * 7);
        FrameBufferInfo in = Rec(pcm.data(), c.size, 16, 44100, 2);
        ASSERT_EQ(q.Write(&in), c.accepted) << c.size;
        if (!c.accepted) {
            // A refused size must not use up a block.
            EXPECT_EQ(q.GetDataCount(), 0) << c.size;
            continue;
        }
        std::vector<BYTE> expected(pcm.begin(), pcm.begin() + c.size);
        std::fill(pcm.begin(), pcm.end(), 0);  // the queue holds its own copy
        std::vector<BYTE> out(kSoundSize, 0xEE);
        // The size goes in as 0 and comes back as the length written. Read is not told how much
        // room there is, so the buffer has to hold a whole block.
        FrameBufferInfo rec = Rec(out.data(), 0);
        ASSERT_TRUE(q.Read(&rec)) << c.size;
        EXPECT_EQ(rec.pData, out.data()) << "copied into the reader's buffer";
        EXPECT_EQ(rec.nSize, c.size);
        EXPECT_EQ(rec.nParam1, 16);
        EXPECT_EQ(rec.nParam2, 44100);
        EXPECT_EQ(rec.nParam3, 2);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << c.size;
        EXPECT_EQ(q.GetCurrentBuffer(), nullptr) << "a copying read lends nothing";
    }
}

TEST(FrameQueue, PictureBlocksAreLentWhateverTheirSize) {
    // 104 x 104 pictures are 16,224 bytes: no smaller than a sound block.
    for (int blockSize : {104 * 104 * 3 / 2, kSoundSize, kSoundSize + 1, kPicSize}) {
        // The mode alone decides between lending and copying; sizes below, at and above the sound
        // block size must behave alike.
        FrameQueue q(FrameQueue::Mode::Lend);
        q.Alloc(kPicBlocks, blockSize);
        BYTE* block = q.GetWriteBuffer();
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, static_cast<size_t>(blockSize));
        FrameBufferInfo in = Rec(block, blockSize, 104, 104);
        ASSERT_TRUE(q.Write(&in)) << blockSize;
        FrameBufferInfo out;  // no buffer of the reader's own
        ASSERT_TRUE(q.Read(&out)) << blockSize;
        EXPECT_EQ(out.pData, block) << blockSize;
        EXPECT_EQ(out.nSize, blockSize);
        EXPECT_EQ(q.GetCurrentBuffer(), block);
        in.nSize = blockSize + 1;
        // A fresh free head, so that the extra byte is the one reason left for refusing the write.
        in.pData = q.GetWriteBuffer();
        EXPECT_FALSE(q.Write(&in)) << "longer than a block: " << blockSize;
    }
}

TEST(FrameQueue, LentPictureKeepsItsBlockUntilTheNextRead) {
    FrameQueue q(FrameQueue::Mode::Lend);
    q.Alloc(kPicBlocks, 1000);
    q.SetSleepForTest([](unsigned) {});
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(WritePicture(q, 1000), nullptr);
    // 90 rounds on 30 blocks, so that the lent block turns up in many places of the ring.
    for (int round = 0; round < 3 * kPicBlocks; ++round) {
        FrameBufferInfo out;
        ASSERT_TRUE(q.Read(&out));
        BYTE* lent = q.GetCurrentBuffer();
        ASSERT_EQ(lent, out.pData);
        // Fill every block the writer may take: none is the lent one.
        while (BYTE* p = q.GetWriteBuffer()) {
            ASSERT_NE(p, lent) << "round " << round;
            ASSERT_NE(WritePicture(q, 1000), nullptr);
        }
        // The block left over is the lent one: it counts as free, yet GetWriteBuffer returns null
        // rather than hand it out.
        EXPECT_EQ(q.GetFreeCount(), 1);
        // Drain some so the next round's writes walk around the ring.
        for (int i = 0; i < round % 7; ++i)
            ASSERT_TRUE(q.Read(&out));
    }
}

TEST(FrameQueue, APartlyFullPictureQueueKeepsReusingFewBlocks) {
    // The writer kept a few pictures ahead of the reader, as pacing keeps
    // it, for many rounds: only about that many blocks are ever written, so
    // the rest of the queue's memory is never made resident. The lent block
    // is never the one handed out, and no picture is refused.
    for (int ahead : {1, 5, 20}) {
        SCOPED_TRACE(ahead);
        FrameQueue q(FrameQueue::Mode::Lend);
        q.Alloc(kPicBlocks, 1000);
        q.SetSleepForTest([](unsigned) {});
        std::set<BYTE*> written;
        for (int i = 0; i < ahead; ++i)
            written.insert(WritePicture(q, 1000));
        // 300 rounds of one read and one write keep the fill level constant.
        for (int round = 0; round < 10 * kPicBlocks; ++round) {
            FrameBufferInfo out;
            ASSERT_TRUE(q.Read(&out));
            BYTE* next = q.GetWriteBuffer();
            ASSERT_NE(next, out.pData);
            ASSERT_EQ(WritePicture(q, 1000), next);
            written.insert(next);
        }
        // With 5 pictures ahead, at most 8 of the 30 blocks may ever be touched. Handing out free
        // blocks in plain first-in, first-out order would walk through all 30.
        EXPECT_LE(written.size(), static_cast<size_t>(ahead + 3));
        EXPECT_EQ(q.GetDataCount(), ahead);
    }
}

TEST(FrameQueue, BlocksReadAsZerosAndOnlyWrittenPagesAreResident) {
    const long page = sysconf(_SC_PAGESIZE);
    FrameQueue q(FrameQueue::Mode::Lend);
    q.Alloc(kPicBlocks, kPicSize);
    BYTE* first = q.GetWriteBuffer();
    ASSERT_NE(first, nullptr);
    const size_t total = size_t(kPicBlocks) * kPicSize;
    // Rounded up, because mincore writes one byte per page, including a last page that is partly
    // used.
    std::vector<unsigned char> pages((total + page - 1) / page);
    // The lowest bit of each byte tells whether the page is in memory. mincore fails on an address
    // that is not page-aligned, so its result also checks that the first block starts on a page.
    auto resident = [&] {
        EXPECT_EQ(mincore(first, total, pages.data()), 0);
        return std::count_if(pages.begin(), pages.end(), [](unsigned char c) { return c & 1; });
    };
    EXPECT_EQ(resident(), 0) << "nothing is resident before a picture is written";
    std::memset(first, 0x42, kPicSize);
    // With 4,096-byte pages a block covers 148.5 pages, so 149 become resident and the limit is
    // 150.
    EXPECT_LE(resident(), static_cast<long>(kPicSize / page + 2));
    // Looked at last, since reading the pages may itself make them resident and spoil the counts
    // above.
    const BYTE* last = first + total - kPicSize;
    EXPECT_TRUE(std::all_of(last, last + kPicSize, [](BYTE b) { return b == 0; }));
}

TEST(FrameQueue, WriteOfABlockGivenBackByResetIsRefused) {
    FrameQueue q(FrameQueue::Mode::Lend);
    q.Alloc(kPicBlocks, 1000);
    ASSERT_NE(WritePicture(q, 1000), nullptr);
    BYTE* inHand = q.GetWriteBuffer();  // the writer decodes into this...
    ASSERT_NE(inHand, nullptr);
    q.Reset();  // ...while a flush rebuilds the lists
    FrameBufferInfo in = Rec(inHand, 1000);
    EXPECT_FALSE(q.Write(&in)) << "no longer the free head";
    // Large enough for the record, so the refusal is about the address and not the size.
    std::vector<BYTE> own(1000);
    in.pData = own.data();
    EXPECT_FALSE(q.Write(&in)) << "not a block of the queue";

    // Every block still belongs to one node: a full round hands out each once.
    std::set<BYTE*> blocks;
    // Ends when one block is left, as the writer does not get that one. A block held by two nodes
    // would appear twice and leave the set smaller than 29.
    while (BYTE* p = WritePicture(q, 1000))
        blocks.insert(p);
    EXPECT_EQ(blocks.size(), static_cast<size_t>(kPicBlocks - 1));
    EXPECT_EQ(q.GetDataCount() + q.GetFreeCount(), kPicBlocks);
}

TEST(FrameQueue, ResetResizeAndFree) {
    FrameQueue q(FrameQueue::Mode::Lend);
    q.Alloc(kPicBlocks, 1000);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(WritePicture(q, 1000), nullptr);
    FrameBufferInfo out;
    ASSERT_TRUE(q.Read(&out));

    // Comes while one picture is lent and three are waiting; all four blocks return, hence 30
    // free.
    q.Reset();
    EXPECT_EQ(q.GetCurrentBuffer(), nullptr);
    EXPECT_EQ(q.GetFreeCount(), kPicBlocks);
    EXPECT_EQ(q.GetDataCount(), 0);
    EXPECT_FALSE(q.Read(&out));

    ASSERT_NE(WritePicture(q, 1000), nullptr);
    // Resizing drops the picture just written along with the old blocks, but keeps their number.
    q.Resize(2000);
    EXPECT_EQ(q.GetCount(), kPicBlocks);
    EXPECT_EQ(q.GetBlockSize(), 2000);
    EXPECT_EQ(q.GetFreeCount(), kPicBlocks);
    EXPECT_EQ(q.GetCurrentBuffer(), nullptr);
    EXPECT_NE(WritePicture(q, 2000), nullptr);

    q.Free();
    EXPECT_EQ(q.GetWriteBuffer(), nullptr);
    EXPECT_FALSE(q.Read(&out));
    // The record a writer would have after GetWriteBuffer gave it null.
    FrameBufferInfo in = Rec(nullptr, 0);
    EXPECT_FALSE(q.Write(&in)) << "no block: refused, not waited for";
    q.Resize(1000);
    EXPECT_EQ(q.GetFreeCount(), kPicBlocks) << "Resize after Free keeps the count";

    FrameQueue none(FrameQueue::Mode::Copy);
    // A block size of 0 leaves a queue that refuses both writing and reading.
    none.Alloc(kSoundBlocks, 0);
    std::vector<BYTE> pcm(10);
    in = Rec(pcm.data(), 10);
    EXPECT_FALSE(none.Write(&in));
    EXPECT_FALSE(none.Read(&out));
}

TEST(FrameQueue, TheCurrentPictureIsCopiedWithItsOwnSize) {
    // A redraw copies the picture lent last with the size it was written
    // with; once a reset, resize or free takes the block back, or a buffer
    // set in its place is too small for its size, there is nothing to copy.
    struct Row {
        const char* name;
        // Applied between the read and the copy, to change what counts as the current picture.
        std::function<void(FrameQueue&)> after;
        bool copied;
        int w, h;
    } rows[] = {
        {"lent", [](FrameQueue&) {}, true, 16, 8},
        {"reset", [](FrameQueue& q) { q.Reset(); }, false, 0, 0},
        {"resized", [](FrameQueue& q) { q.Resize(4000); }, false, 0, 0},
        {"freed", [](FrameQueue& q) { q.Free(); }, false, 0, 0},
        {"a still set",
         [](FrameQueue& q) {
             // Static, so the buffer still exists when CopyCurrent runs after this function has
             // returned. Its 6 * 4 * 3 / 2 = 36 bytes match the size given.
             static BYTE still[6 * 4 * 3 / 2] = {7};
             q.SetCurrentBuffer(still, 36, 6, 4);
         },
         true, 6, 4},
        {"a still too small for its size",
         [](FrameQueue& q) {
             static BYTE still[8];
             // A 6 x 4 picture needs 36 bytes and the buffer has 8, so copying by width and height
             // would read past its end.
             q.SetCurrentBuffer(still, 8, 6, 4);
         },
         false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FrameQueue q(FrameQueue::Mode::Lend);
        q.Alloc(kPicBlocks, 1000);
        q.SetSleepForTest([](unsigned) {});
        // 192 bytes in a block of 1,000: the copy has to go by the picture's size, not the
        // block's.
        BYTE* block = WritePicture(q, 16 * 8 * 3 / 2, 16, 8);
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 16 * 8 * 3 / 2; ++i)
            block[i] = static_cast<BYTE>(i);
        FrameBufferInfo out;
        ASSERT_TRUE(q.Read(&out));
        r.after(q);
        FrameQueue::PictureCopy copy = q.CopyCurrent();
        EXPECT_EQ(copy.data != nullptr, r.copied);
        EXPECT_EQ(copy.width, r.w);
        EXPECT_EQ(copy.height, r.h);
        // Width 16 picks out the row in which the lent block is untouched. After a resize or free
        // the old pointer must not be read any more.
        if (copy.data && r.w == 16) {
            EXPECT_EQ(std::memcmp(copy.data.get(), block, 16 * 8 * 3 / 2), 0);
        }
    }
}
