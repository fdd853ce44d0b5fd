// The key-frame index of a file source: the index thread, its publication,
// the imported index, and the seeks that rest on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "callback_set.h"
#include "data_source.h"
#include "globals.h"
#include "index_block.h"
#include "key_frame_index.h"
#include "qlplayer.h"
#include "source_fixtures.h"
#include "support/fake_port_host.h"
#include "support/temp_dir.h"
#include "sync_event.h"

using namespace fixtures;

namespace {
constexpr uint32_t kWait = 20000;  // ms; generous, only a failing test waits this long

void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// What the index-ready callback saw.
struct Heard {
    DataSource* source = nullptr;
    SyncEvent fired{true, false};
    std::atomic<int> calls{0};
    std::thread::id thread;
    bool ready = false;
    size_t entries = 0;
    LONG port = -1;
    bool closeFile = false;  // the callback closes the port's file
};

void QL_CALL OnIndexReady(LONG nPort, void* pUser) {
    auto* heard = static_cast<Heard*>(pUser);
    heard->thread = std::this_thread::get_id();
    heard->port = nPort;
    if (heard->source) {
        heard->ready = heard->source->IsIndexReady();
        auto index = heard->source->GetIndex();
        heard->entries = index ? index->size() : 0;
    }
    if (heard->closeFile)
        QL_PLAY_CloseFile(nPort);
    ++heard->calls;
    heard->fired.Set();
}

void ListenForIndex(FakePortHost& host, Heard* heard) { host.callbacks->SetFileRefCallBack(OnIndexReady, heard); }

// A scan that finds the four entries, counts 75 frames, leaves the times to
// what the file information gave and cuts the data end to 4,000.
bool FourEntryScan(FakeParser&, KeyFrameIndex* pIndex, uint32_t* pTotal, PackedTime*, PackedTime*,
                   std::atomic<int64_t>* pDataEnd) {
    *pIndex = FourEntries();
    *pTotal = 75;
    pDataEnd->store(4000);
    return true;
}

std::string FdFile(const TempDir& dir, size_t size) {
    std::string bytes = Filler(size);
    Put(bytes, 16, kFdIFrame);
    return dir.Write("rec.fd", bytes);
}
}  // namespace

TEST(DataSourceIndex, WithoutTheCallbackNoIndexIsBuilt) {
    TempDir dir;
    std::string bytes = Filler(50000);
    Put(bytes, 0, kFdIFrame);
    std::string path = dir.Write("rec.fd", bytes);
    DataSource source;
    auto fake = std::make_unique<FakeParser>();
    FakeParser* parser = fake.get();
    source.ReplaceParserForTest(FORMAT_FD, std::move(fake));
    ASSERT_TRUE(source.OpenFile(1, path.c_str()));
    EXPECT_EQ(source.CurrentParser(), parser);
    // The format's parser gave the times and frame count at open.
    EXPECT_EQ(parser->infoCalls, 1);
    EXPECT_EQ(source.GetFileTotalFrames(), 250u);
    EXPECT_EQ(source.GetFileTime(), 10u);
    EXPECT_TRUE(source.WaitIndexThreadForTest());
    EXPECT_EQ(parser->createCalls.load(), 0);
    EXPECT_FALSE(source.IsIndexReady());
    EXPECT_EQ(source.GetIndex(), nullptr);
    EXPECT_EQ(source.SeekKeyFrame(0), -1);
    EXPECT_EQ(source.SeekFramePos(0), 0);
    EXPECT_EQ(source.CloseFile(), 1);
    EXPECT_EQ(source.GetFileTotalFrames(), 0u);
}

TEST(DataSourceIndex, ImportedIndexOpensWithoutScanAndSeeks) {
    UseUtc();
    TempDir dir;
    std::string path = dir.Write("rec.fd", Filler(8000));
    DataSource source;
    auto fake = std::make_unique<FakeParser>();
    FakeParser* parser = fake.get();
    source.ReplaceParserForTest(FORMAT_FD, std::move(fake));
    EXPECT_EQ(source.ImportIndex(KeyFrameIndexHeader{}, KeyFrameIndex{}), 0);  // no entries
    KeyFrameIndexHeader head{Pack(2021, 6, 1, 12, 0, 0), Pack(2021, 6, 1, 12, 0, 3), 75, 16, FORMAT_FD};
    ASSERT_EQ(source.ImportIndex(head, FourEntries()), 1);
    EXPECT_EQ(source.ImportIndex(head, FourEntries()), 0);  // only into an empty index
    EXPECT_TRUE(source.IsIndexReady());

    ASSERT_TRUE(source.OpenFile(2, path.c_str()));
    EXPECT_EQ(parser->infoCalls, 0);
    EXPECT_EQ(source.GetFormatType(), uint32_t(FORMAT_FD));
    EXPECT_EQ(source.GetFileTotalFrames(), 75u);
    EXPECT_EQ(source.GetFileTime(), 3u);
    EXPECT_EQ(source.GetReadPos(), 0);
    source.SeekToDataStart();
    EXPECT_EQ(source.GetReadPos(), 16);

    // A key frame enclosing the target, below the total.
    struct Row {
        uint32_t frame;
        int key;
        int64_t pos;
    } rows[] = {{0, 0, 16}, {30, 25, 1016}, {74, 50, 2016}, {75, -1, 2016}, {1000, -1, 2016}};
    for (const Row& row : rows) {
        EXPECT_EQ(source.SeekKeyFrame(row.frame), row.key) << row.frame;
        EXPECT_EQ(source.GetReadPos(), row.pos) << row.frame;
    }
    // The walk from the key frame belongs to the format's parser.
    EXPECT_EQ(source.SeekFramePos(30), 123456);
    EXPECT_TRUE(parser->fileOpen);
    EXPECT_EQ(parser->fromFrame, 25u);
    EXPECT_EQ(parser->fromPos, 1016);
    EXPECT_EQ(parser->toFrame, 30u);
    EXPECT_EQ(source.SeekFramePos(75), 123456);  // the end entry
    EXPECT_EQ(parser->fromFrame, 75u);
    EXPECT_EQ(source.SeekFramePos(76), 0);
    ASSERT_NE(source.GetIndex(), nullptr);
    EXPECT_EQ(source.GetIndex()->size(), 4u);
    EXPECT_EQ(source.CloseFile(), 1);
    EXPECT_EQ(source.GetIndex(), nullptr);
    EXPECT_EQ(source.SeekKeyFrame(30), -1);
}

TEST(DataSourceIndex, ThreadPublishesTheIndexAndFiresTheCallback) {
    UseUtc();
    TempDir dir;
    std::string path = FdFile(dir, 8000);
    FakePortHost host(5);
    DataSource source(&host);
    auto fake = std::make_unique<FakeParser>(FourEntryScan);
    FakeParser* parser = fake.get();
    source.ReplaceParserForTest(FORMAT_FD, std::move(fake));
    Heard heard;
    heard.source = &source;
    ListenForIndex(host, &heard);
    ASSERT_TRUE(source.OpenFile(5, path.c_str()));
    ASSERT_TRUE(heard.fired.Wait(kWait));
    EXPECT_TRUE(source.WaitIndexThreadForTest());
    EXPECT_EQ(heard.calls.load(), 1);
    EXPECT_EQ(heard.port, 5);
    EXPECT_NE(heard.thread, std::this_thread::get_id());
    // Ready, with every entry, before the callback ran.
    EXPECT_TRUE(heard.ready);
    EXPECT_EQ(heard.entries, 4u);
    EXPECT_EQ(parser->createCalls.load(), 1);
    EXPECT_EQ(parser->fileName, path);
    EXPECT_EQ(parser->headOffset, 16u);
    EXPECT_EQ(source.GetFileTotalFrames(), 75u);
    EXPECT_EQ(source.GetBeginTime(), Pack(2020, 1, 1, 0, 0, 0));
    EXPECT_EQ(source.GetFileTime(), 10u);
    EXPECT_EQ(source.GetDataEnd(), 4000);
    EXPECT_EQ(source.SeekKeyFrame(30), 25);
    EXPECT_EQ(source.CloseFile(), 1);
    EXPECT_EQ(source.GetFileTotalFrames(), 0u);
    EXPECT_EQ(source.GetIndex(), nullptr);
}

TEST(DataSourceIndex, FailedBuildLeavesNoIndexAndNoCallback) {
    TempDir dir;
    std::string path = FdFile(dir, 8000);
    FakePortHost host(5);
    DataSource source(&host);
    source.ReplaceParserForTest(
        FORMAT_FD, std::make_unique<FakeParser>([](FakeParser&, KeyFrameIndex* pIndex, uint32_t* pTotal, PackedTime*,
                                                   PackedTime*, std::atomic<int64_t>*) {
            *pIndex = FourEntries();
            *pTotal = 99;
            return false;
        }));
    Heard heard;
    ListenForIndex(host, &heard);
    ASSERT_TRUE(source.OpenFile(5, path.c_str()));
    ASSERT_TRUE(source.WaitIndexThreadForTest());
    EXPECT_EQ(heard.calls.load(), 0);
    EXPECT_FALSE(source.IsIndexReady());
    EXPECT_EQ(source.GetIndex(), nullptr);
    EXPECT_EQ(source.GetFileTotalFrames(), 0u);
    EXPECT_EQ(source.SeekKeyFrame(0), -1);
    // Still playable without index.
    BYTE buf[100];
    EXPECT_EQ(source.Read(buf, sizeof buf), 100);
}

TEST(DataSourceIndex, CloseFileStopsARunningScanAndWaitsForIt) {
    TempDir dir;
    std::string path = FdFile(dir, 8000);
    SyncEvent started(true, false);
    std::atomic<bool> finished{false};
    FakePortHost host(5);
    DataSource source(&host);
    source.ReplaceParserForTest(
        FORMAT_FD, std::make_unique<FakeParser>([&](FakeParser& self, KeyFrameIndex*, uint32_t*, PackedTime*,
                                                    PackedTime*, std::atomic<int64_t>*) {
            started.Set();
            while (self.KeepRunning())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished = true;
            return false;
        }));
    Heard heard;
    ListenForIndex(host, &heard);
    ASSERT_TRUE(source.OpenFile(5, path.c_str()));
    ASSERT_TRUE(started.Wait(kWait));
    EXPECT_EQ(source.CloseFile(), 1);
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(heard.calls.load(), 0);
    EXPECT_FALSE(source.IsIndexReady());
}

// An import while the index thread builds would drop the build unannounced:
// it is refused, and the build is published and told as ever.
TEST(DataSourceIndex, NoImportOnceABuildHasBegun) {
    UseUtc();
    TempDir dir;
    std::string path = FdFile(dir, 8000);
    SyncEvent started(true, false), release(true, false);
    FakePortHost host(5);
    DataSource source(&host);
    source.ReplaceParserForTest(
        FORMAT_FD,
        std::make_unique<FakeParser>([&](FakeParser& self, KeyFrameIndex* pIndex, uint32_t* pTotal, PackedTime* pBegin,
                                         PackedTime* pEnd, std::atomic<int64_t>* pDataEnd) {
            started.Set();
            EXPECT_TRUE(release.Wait(kWait));
            return FourEntryScan(self, pIndex, pTotal, pBegin, pEnd, pDataEnd);
        }));
    Heard heard;
    heard.source = &source;
    ListenForIndex(host, &heard);
    ASSERT_TRUE(source.OpenFile(5, path.c_str()));
    ASSERT_TRUE(started.Wait(kWait));
    KeyFrameIndex imported = FourEntries();
    imported.resize(2);
    const KeyFrameIndexHeader head{0, 0, 25, 16, FORMAT_FD};
    DWORD size = 0;
    (void)indexblock::Write(head, &imported, nullptr, &size);
    std::vector<BYTE> block(size);
    ASSERT_EQ(indexblock::Write(head, &imported, block.data(), &size), 1);
    EXPECT_EQ(source.SetRefValue(block.data(), size), 0);
    EXPECT_EQ(source.ImportIndex(head, imported), 0);
    EXPECT_FALSE(source.IsIndexReady());
    release.Set();
    ASSERT_TRUE(heard.fired.Wait(kWait));
    EXPECT_EQ(heard.entries, 4u);
    EXPECT_EQ(source.GetFileTotalFrames(), 75u);
    EXPECT_EQ(source.CloseFile(), 1);
}

TEST(DataSourceIndex, CallbackThatClosesTheFileFreesNothingInUse) {
    // The host is told not to, but a callback that closes the port's file
    // frees the source on its own index thread: nothing may touch it after.
    TempDir dir;
    std::string path = FdFile(dir, 8000);
    const int port = 6;
    ASSERT_TRUE(g_portManager.EnsurePort(port));
    g_portManager.port[port].source.Get()->ReplaceParserForTest(FORMAT_FD, std::make_unique<FakeParser>(FourEntryScan));
    Heard heard;
    heard.closeFile = true;
    ASSERT_EQ(QL_PLAY_SetFileRefCallBack(port, OnIndexReady, &heard), 1);
    ASSERT_EQ(QL_PLAY_OpenFile(port, path.c_str()), 1);
    ASSERT_TRUE(heard.fired.Wait(kWait));
    EXPECT_FALSE(g_portManager.port[port].source);
    EXPECT_EQ(QL_PLAY_CloseFile(port), 0);
}

TEST(DataSourceIndex, ImportedIndexIsToldOnceTheOpenerLetsGoOfItsLock) {
    TempDir dir;
    std::string path = FdFile(dir, 8000);
    FakePortHost host(7);
    DataSource source(&host);
    Heard heard;
    heard.source = &source;
    ListenForIndex(host, &heard);
    KeyFrameIndexHeader head{0, 0, 75, 16, FORMAT_FD};
    ASSERT_EQ(source.ImportIndex(head, FourEntries()), 1);
    ASSERT_TRUE(source.OpenFile(7, path.c_str()));
    // Told by the opener once it let go of the port's lock, once.
    EXPECT_EQ(heard.calls.load(), 0);
    source.NotifyImportedOpen();
    source.NotifyImportedOpen();
    EXPECT_EQ(heard.calls.load(), 1);
    EXPECT_EQ(heard.thread, std::this_thread::get_id());
    EXPECT_TRUE(heard.ready);
    EXPECT_EQ(heard.entries, 4u);
}

// Host threads and the play thread query while the index thread builds:
// either no index is seen or all of it, never a part.
TEST(DataSourceIndexConcurrency, ReadersSeeNoIndexOrAllOfIt) {
    constexpr uint32_t kEntries = 20000;
    TempDir dir;
    std::string path = FdFile(dir, 300000);
    FakePortHost host(8);
    DataSource source(&host);
    source.ReplaceParserForTest(
        FORMAT_FD, std::make_unique<FakeParser>([](FakeParser&, KeyFrameIndex* pIndex, uint32_t* pTotal, PackedTime*,
                                                   PackedTime*, std::atomic<int64_t>* pDataEnd) {
            for (uint32_t i = 0; i < kEntries; ++i) {
                KeyFrameEntry e;
                e.nFilePos = 16 + 10 * i;
                e.nFrameNum = 25 * i;
                pIndex->push_back(e);
                if (i % 500 == 0)
                    std::this_thread::yield();
            }
            *pTotal = 25 * kEntries;
            pDataEnd->store(16 + 10 * int64_t(kEntries));
            return true;
        }));
    Heard heard;
    ListenForIndex(host, &heard);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> sawReady{0};
    auto reader = [&] {
        while (!stop) {
            bool ready = source.IsIndexReady();
            auto index = source.GetIndex();
            if (!ready)
                continue;
            if (!index || index->size() != kEntries || source.GetFileTotalFrames() != 25 * kEntries)
                ++torn;
            ++sawReady;
        }
    };
    ASSERT_TRUE(source.OpenFile(8, path.c_str()));
    std::thread host1(reader), host2(reader);
    std::thread player([&] {
        std::vector<BYTE> buf(65536);
        while (!stop) {
            if (source.Read(buf.data(), DWORD(buf.size())) == 0)
                source.SetPosRatio(0.5f);
            (void)source.GetPosRatio();
            (void)source.SeekKeyFrame(100);
        }
    });
    ASSERT_TRUE(heard.fired.Wait(kWait));
    while (sawReady.load() < 100)
        std::this_thread::yield();
    stop = true;
    host1.join();
    host2.join();
    player.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(source.SeekKeyFrame(30), 25);
    EXPECT_EQ(source.CloseFile(), 1);
}

TEST(PackedTime, DifferenceInSeconds) {
    UseUtc();
    struct Row {
        PackedTime a, b;
        uint32_t seconds;
    } rows[] = {
        {Pack(2021, 6, 1, 12, 0, 3), Pack(2021, 6, 1, 12, 0, 0), 3},
        {Pack(2021, 6, 1, 12, 0, 0), Pack(2021, 6, 1, 12, 0, 3), 0},  // never negative
        {Pack(2021, 6, 1, 12, 0, 0), Pack(2021, 6, 1, 12, 0, 0), 0},
        {Pack(2021, 3, 1, 0, 0, 0), Pack(2021, 2, 28, 23, 59, 59), 1},
        {Pack(2021, 6, 1, 12, 0, 60), Pack(2021, 6, 1, 12, 0, 59), 1},  // a second of 60 carries
        {Pack(2024, 1, 1, 0, 0, 0), Pack(2023, 1, 1, 0, 0, 0), 365 * 86400},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PackedTimeDifference(row.a, row.b), row.seconds) << std::hex << row.a << " " << row.b;
}

// A published index converts its times once; every query answers as when
// each comparison converted the times again. The times go back and forth,
// lie before the begin time, carry a second of 60 and cross both changes of
// daylight saving time of a zone that has them (on 10 and 11 April here).
// None falls in the hour that the change back repeats: the C library's
// conversion of such a time depends on the conversions before it.
TEST(KeyIndex, SealedQueriesAnswerAsTimesConvertedAtEachComparison) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    for (const char* zone : {"UTC", "CET-1CEST,J100/2,J101/3"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        IndexSnapshot x;
        x.nBeginTime = Pack(2021, 4, 10, 1, 0, 0);
        x.nEndTime = Pack(2021, 4, 11, 4, 30, 60);
        // Key frames every 20 minutes from midnight to 5:00 the next day,
        // every other one stamped an hour back.
        uint32_t frame = 0;
        for (int minute = 0; minute < 29 * 60; minute += 20, frame += 25) {
            KeyFrameEntry e;
            e.nFilePos = 1000 * frame;
            e.nFrameNum = frame;
            e.nFrameRate = 25;
            const int hour = std::max(minute / 60 - (frame % 50 == 25 ? 1 : 0), 0);
            if (hour == 24 + 2)
                continue;
            e.nTime = Pack(2021, 4, 10 + hour / 24, hour % 24, minute % 60, frame % 7 == 0 ? 60 : frame % 60);
            x.entries.push_back(e);
        }
        x.nTotalFrames = frame;
        IndexSnapshot sealed = x;
        keyindex::Seal(sealed);
        ASSERT_EQ(sealed.calendar.size(), x.entries.size() + 2);
        // Each entry's own milliseconds and their neighbours, the ends.
        std::vector<uint64_t> values = {0, uint64_t{PackedTimeDifference(x.nEndTime, x.nBeginTime)} * 1000, UINT32_MAX};
        for (const KeyFrameEntry& e : x.entries) {
            const uint64_t ms = uint64_t{PackedTimeDifference(e.nTime, x.nBeginTime)} * 1000;
            values.insert(values.end(), {ms ? ms - 1 : 0, ms, ms + 1});
        }
        for (uint64_t ms : values) {
            SCOPED_TRACE(ms);
            for (bool next : {false, true}) {
                size_t a = 0, b = 0;
                bool enclosedA = false, enclosedB = false;
                const auto fa = next ? keyindex::After(x, uint32_t(ms), QL_BY_FRAMETIME, &a)
                                     : keyindex::AtOrBefore(x, uint32_t(ms), QL_BY_FRAMETIME, &a, &enclosedA);
                const auto fb = next ? keyindex::After(sealed, uint32_t(ms), QL_BY_FRAMETIME, &b)
                                     : keyindex::AtOrBefore(sealed, uint32_t(ms), QL_BY_FRAMETIME, &b, &enclosedB);
                ASSERT_EQ(fa, fb);
                ASSERT_EQ(a, b);
                ASSERT_EQ(enclosedA, enclosedB);
                EXPECT_EQ(keyindex::ToKeyFramePos(x, a).nFrameTime, keyindex::ToKeyFramePos(sealed, b).nFrameTime);
            }
        }
        for (uint32_t f = 0; f <= frame + 1; ++f) {
            ASSERT_EQ(keyindex::TimeOfFrame(x, f), keyindex::TimeOfFrame(sealed, f)) << f;
            ASSERT_EQ(keyindex::TimeAtPosition(x, 40 * int64_t(f)), keyindex::TimeAtPosition(sealed, 40 * int64_t(f)))
                << f;
        }
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The block carries 32-bit positions; records of a file beyond 4 GiB come
// back whole, each position below the one before it a further 4 GiB on.
TEST(IndexBlock, PositionsBeyond4GiBComeBackWhole) {
    const uint64_t positions[] = {0xFFFFF000u, 0x100001000u, 0x1FFFFFFF0u, 0x200000010u, 0x2000000F0u};
    KeyFrameIndex index;
    for (uint32_t i = 0; i < 5; ++i) {
        KeyFrameEntry e;
        e.nFilePos = positions[i];
        e.nFrameNum = 25 * i;
        index.push_back(e);
    }
    const KeyFrameIndexHeader head{0, 0, 100, 0, FORMAT_FD};
    DWORD size = 0;
    ASSERT_EQ(indexblock::Write(head, &index, nullptr, &size), 0);
    std::vector<BYTE> block(size);
    ASSERT_EQ(indexblock::Write(head, &index, block.data(), &size), 1);
    EXPECT_EQ(block[20], 0x00);  // low 32 bits only
    EXPECT_EQ(block[23], 0xFF);
    auto back = indexblock::Read(block.data(), size);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->entries.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(back->entries[i].nFilePos, positions[i]) << i;
}
