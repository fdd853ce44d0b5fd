// Talk capture through the two exports, over the wav and silence backends.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>

#include "talk_fixture.h"

namespace {
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string SideFileText(int bits, int rate) {
    return "\xB6\xD4\xBD\xB2\xB2\xCE\xCA\xFD\xA3\xBA"
           "bit : " +
           std::to_string(bits) + " ; freq : " + std::to_string(rate) + " ; \r\n\r\n";
}

std::vector<uint8_t> To8Bit(const std::vector<uint8_t>& pcm16) {
    std::vector<uint8_t> out(pcm16.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(pcm16[2 * i + 1] + 128);
    return out;
}
}  // namespace

TEST_F(TalkFixture, WavMicrophoneArrivesInBlocksOfTheAskedLengthNothingLostOrRepeated) {
    constexpr size_t kFileBytes = 6400;  // 0.4 s at 8 kHz
    UseBackend("wav:" + Microphone(kFileBytes));
    struct Case {
        int bits;
        int nLength;
        size_t block;  // bytes of each block the callback sees
    } cases[] = {
        {16, 640, 640},   {16, 321, 320}, {16, 100, 4096}, {16, 5000, 4096},
        {16, 4096, 4096}, {16, 320, 320}, {8, 640, 320},   {8, 321, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, length " << c.nLength);
        TalkLog log;
        ASSERT_EQ(QL_PLAY_OpenAudioRecord(&TalkLog::OnBlock, c.bits, 8000, c.nLength, 0, &log), 1);
        // The device runs at 16 bits whatever the host asked.
        EXPECT_EQ(ReadAll(m_dir.File("talkpar.txt")), SideFileText(16, 8000));
        const std::vector<uint8_t> want = c.bits == 8 ? To8Bit(m_samples) : m_samples;
        ASSERT_TRUE(WaitUntil([&] { return log.Bytes() >= want.size(); }));
        EXPECT_EQ(QL_PLAY_CloseAudioRecord(), 1);
        std::vector<uint8_t> got;
        const auto blocks = log.Take();
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (i + 1 < blocks.size()) {
                EXPECT_EQ(blocks[i].bytes.size(), c.block) << "block " << i;
            }
            EXPECT_EQ(blocks[i].user, &log);
            got.insert(got.end(), blocks[i].bytes.begin(), blocks[i].bytes.end());
        }
        EXPECT_EQ(got, want);
    }
}

// A device that reports more bytes than it recorded: a block never reaches
// the callback longer than its buffer's length, and in whole samples.
TEST_F(TalkFixture, OverReportedBlocksAreClampedToTheBuffer) {
    constexpr size_t kFileBytes = 20480;  // whole blocks of every case, 0.64 s at 16 kHz
    UseBackend("wav:" + Microphone(kFileBytes, 16000));
    WaveInSystem::Instance().OverReportForTest(5);
    struct Case {
        int nLength;
        size_t block;
    } cases[] = {{640, 640}, {321, 320}, {100, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nLength);
        TalkLog log;
        ASSERT_EQ(QL_PLAY_OpenAudioRecord(&TalkLog::OnBlock, 16, 16000, c.nLength, 0, &log), 1);
        ASSERT_TRUE(WaitUntil([&] { return log.Bytes() >= kFileBytes; }));
        EXPECT_EQ(QL_PLAY_CloseAudioRecord(), 1);
        std::vector<uint8_t> got;
        for (const auto& b : log.Take()) {
            EXPECT_EQ(b.bytes.size(), c.block);
            got.insert(got.end(), b.bytes.begin(), b.bytes.end());
        }
        EXPECT_EQ(got, m_samples);
    }
}

TEST_F(TalkFixture, SilenceBackendGivesQuietBlocks) {
    UseBackend("silence");
    for (int bits : {16, 8}) {
        TalkLog log;
        ASSERT_EQ(QL_PLAY_OpenAudioRecord(&TalkLog::OnBlock, bits, 16000, 640, 0, &log), 1);
        ASSERT_TRUE(WaitUntil([&] { return log.Count() >= 3; }));
        EXPECT_EQ(QL_PLAY_CloseAudioRecord(), 1);
        for (auto& b : log.Take()) {
            ASSERT_EQ(b.bytes.size(), bits == 8 ? 320u : 640u);
            EXPECT_EQ(b.bytes, std::vector<uint8_t>(b.bytes.size(), bits == 8 ? 0x80 : 0));
        }
    }
}

TEST_F(TalkFixture, OpenTwiceKeepsTheFirstCaptureAndCloseTwiceSucceeds) {
    UseBackend("silence");
    EXPECT_EQ(QL_PLAY_CloseAudioRecord(), 0);  // no recorder yet
    TalkLog first, second;
    ASSERT_EQ(QL_PLAY_OpenAudioRecord(&TalkLog::OnBlock, 16, 8000, 640, 0, &first), 1);
    EXPECT_EQ(QL_PLAY_OpenAudioRecord(&TalkLog::OnBlock, 8, 16000, 320, 0, &second), 0);
    ASSERT_TRUE(WaitUntil([&] { return first.Count() >= 2; }));
    EXPECT_EQ(QL_PLAY_CloseAudioRecord(), 1);
    EXPECT_EQ(QL_PLAY_CloseAudioRecord(), 1);
    EXPECT_EQ(second.Count(), 0u);
    for (auto& b : first.Take())
        EXPECT_EQ(b.bytes.size(), 640u);
    EXPECT_EQ(WaveInSystem::Instance().LiveDevices(), 0);
    // A refused device still leaves a recorder to close.
    EXPECT_EQ(QL_PLAY_OpenAudioRecord(&TalkLog::OnBlock, 12, 8000, 640, 0, &first), 0);
    EXPECT_EQ(QL_PLAY_CloseAudioRecord(), 1);
}

namespace {
struct CloseInside {
    std::atomic<int> calls{0};
    std::atomic<int> closeResult{-1};
    static void QL_CALL OnBlock(BYTE*, DWORD, void* user) {
        auto* self = static_cast<CloseInside*>(user);
        if (self->calls++ == 0)
            self->closeResult = QL_PLAY_CloseAudioRecord();
    }
};
}  // namespace

// Named for the suites that also run under ThreadSanitizer.
class TalkCaptureConcurrency : public TalkFixture {};

TEST_F(TalkCaptureConcurrency, CloseFromInsideTheCallbackEndsTheCapture) {
    UseBackend("silence");
    CloseInside inside;
    ASSERT_EQ(QL_PLAY_OpenAudioRecord(&CloseInside::OnBlock, 16, 8000, 320, 0, &inside), 1);
    ASSERT_TRUE(WaitUntil([&] { return inside.closeResult.load() != -1; }));
    EXPECT_EQ(inside.closeResult.load(), 1);
    EXPECT_EQ(WaveInSystem::Instance().LiveDevices(), 0);
    // The next capture runs; blocks of the closed one never reach a callback
    // again (the delivery thread takes them in order, before the new ones).
    TalkLog log;
    ASSERT_EQ(QL_PLAY_OpenAudioRecord(&TalkLog::OnBlock, 16, 8000, 320, 0, &log), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.Count() >= 1; }));
    EXPECT_EQ(inside.calls.load(), 1);
}

namespace {
// Holds its first block until the host has closed the capture, then reads it.
struct HeldBlock {
    std::promise<void> entered, release;
    std::atomic<int> calls{0};
    std::atomic<unsigned> sum{0};
    static void QL_CALL OnBlock(BYTE* p, DWORD n, void* user) {
        auto* self = static_cast<HeldBlock*>(user);
        if (self->calls++ != 0)
            return;
        self->entered.set_value();
        self->release.get_future().wait();
        unsigned s = 0;
        for (DWORD i = 0; i < n; ++i)
            s += p[i];
        self->sum = s + 1;
    }
};
}  // namespace

TEST_F(TalkCaptureConcurrency, CloseDoesNotWaitForARunningCallbackNorFreeItsBlock) {
    UseBackend("silence");
    HeldBlock held;
    ASSERT_EQ(QL_PLAY_OpenAudioRecord(&HeldBlock::OnBlock, 16, 8000, 320, 0, &held), 1);
    held.entered.get_future().wait();
    EXPECT_EQ(QL_PLAY_CloseAudioRecord(), 1);  // returns with the callback still inside
    EXPECT_EQ(WaveInSystem::Instance().LiveDevices(), 0);
    held.release.set_value();
    TalkLog log;
    ASSERT_EQ(QL_PLAY_OpenAudioRecord(&TalkLog::OnBlock, 16, 8000, 320, 0, &log), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.Count() >= 1; }));
    EXPECT_EQ(held.sum.load(), 1u);  // silence, read after the close
    EXPECT_EQ(held.calls.load(), 1);
}

TEST_F(TalkFixture, SideFileIsNeverWrittenThroughALink) {
    UseBackend("silence");
    const std::string target = m_dir.Write("target.txt", "keep");
    ASSERT_EQ(symlink(target.c_str(), m_dir.File("talkpar.txt").c_str()), 0);
    TalkLog log;
    ASSERT_EQ(QL_PLAY_OpenAudioRecord(&TalkLog::OnBlock, 16, 8000, 640, 0, &log), 1);  // the file is skipped
    EXPECT_EQ(ReadAll(target), "keep");
    ASSERT_TRUE(WaitUntil([&] { return log.Count() >= 1; }));
    EXPECT_EQ(QL_PLAY_CloseAudioRecord(), 1);

    // Without the link the file is made, rw-r--r--.
    ASSERT_EQ(unlink(m_dir.File("talkpar.txt").c_str()), 0);
    const mode_t old = umask(022);
    ASSERT_EQ(QL_PLAY_OpenAudioRecord(&TalkLog::OnBlock, 16, 11025, 640, 0, &log), 1);
    umask(old);
    struct stat st {};
    ASSERT_EQ(lstat(m_dir.File("talkpar.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(ReadAll(m_dir.File("talkpar.txt")), SideFileText(16, 11025));
}
