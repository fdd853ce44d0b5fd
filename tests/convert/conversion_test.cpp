// AVI and 3GP conversion over the real modules, read back by libavformat.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "callbacks/wait_until.h"
#include "conversion.h"
#include "debug_output.h"
#include "frame_info.h"
#include "own_module.h"
#include "play_engine.h"
#include "qlplayer.h"
#include "support/callback_log.h"
#include "support/child_result.h"
#include "support/fd_fc_stream_writer.h"
#include "support/media_factory.h"
#include "support/media_readback.h"
#include "support/mpeg4_media.h"
#include "support/sample_containers.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"

namespace {
FrameInfo Video(Codec codec = Codec::kH264) {
    FrameInfo f{};
    f.nType = kFrameVideo;
    f.nEncodeType = codec;
    f.tTime = 1700000000;
    return f;
}

FrameInfo Sound(Codec codec, uint32_t bits, uint32_t channels, uint32_t rate = 8000) {
    FrameInfo f{};
    f.nType = kFrameAudio;
    f.nEncodeType = codec;
    f.nBitsPerSample = bits;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    return f;
}

std::vector<uint8_t> Block(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed * 31 + i * 5);
    return b;
}

// Decodes MPEG-4 packets; the luma planes of the pictures, in order.
std::vector<std::vector<uint8_t>> DecodeMpeg4(const std::vector<const MediaReadBack::Packet*>& packets, int w, int h) {
    std::vector<std::vector<uint8_t>> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = w;
    c->height = h;
    avcodec_open2(c, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* fr = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(c, fr) == 0) {
            std::vector<uint8_t> y(size_t(w) * h);
            for (int r = 0; r < h; ++r)
                std::memcpy(y.data() + size_t(r) * w, fr->data[0] + size_t(r) * fr->linesize[0], size_t(w));
            out.push_back(std::move(y));
        }
    };
    for (const auto* p : packets) {
        if (p->bytes.empty())
            continue;
        av_new_packet(pkt, int(p->bytes.size()));
        std::memcpy(pkt->data, p->bytes.data(), p->bytes.size());
        avcodec_send_packet(c, pkt);
        av_packet_unref(pkt);
        drain();
    }
    avcodec_send_packet(c, nullptr);
    drain();
    av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    return out;
}

// The port plays the file or, as a stream, the bytes pushed whole, to the
// decode callback, with the conversions started while it was paused (a
// file waits at its first sound: they start close to its first picture).
void PlayConverting(int port, bool stream, const std::string& file, const std::vector<uint8_t>& bytes, CallbackLog& log,
                    const std::vector<std::pair<std::string, DWORD>>& records) {
    ASSERT_EQ(stream ? QL_PLAY_OpenStream(port, nullptr, 0, 1 << 20) : QL_PLAY_OpenFile(port, file.c_str()), 1);
    ASSERT_EQ(QL_PLAY_SetDecCallBackEx(port, &CallbackLog::OnDecode, &log), 1);
    ASSERT_EQ(QL_PLAY_PlaySound(port), 1);
    ASSERT_EQ(QL_PLAY_Pause(port, 1), 1);
    ASSERT_EQ(QL_PLAY_Play(port, nullptr), 1);
    for (const auto& [path, type] : records)
        ASSERT_EQ(QL_PLAY_StartDataRecord(port, path.c_str(), type), 1);
    ASSERT_EQ(QL_PLAY_Pause(port, 0), 1);
    for (size_t at = 0; stream && at < bytes.size();) {
        const DWORD n = DWORD(std::min<size_t>(4096, bytes.size() - at));
        if (QL_PLAY_InputData(port, const_cast<BYTE*>(bytes.data() + at), n))
            at += n;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The converted pictures (luma) are want's in display order from a first
// one (at most maxFirst) on, each closest to its own; `missing` of want's
// last are not there.
void ExpectPicturesInOrder(const std::vector<std::vector<uint8_t>>& pictures, const std::vector<SourcePicture>& want,
                           size_t maxFirst, size_t missing = 0) {
    ASSERT_FALSE(pictures.empty());
    auto psnr = [&](size_t i, size_t j) {
        return MediaFactory::Psnr(pictures[i].data(), want[j].Y(), want[j].LumaSize());
    };
    // The picture the file starts with, then each one after it.
    size_t first = 0;
    for (size_t j = 1; j < want.size(); ++j)
        first = psnr(0, j) > psnr(0, first) ? j : first;
    EXPECT_LE(first, maxFirst);
    ASSERT_EQ(pictures.size() + missing, want.size() - first);
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(psnr(i, first + i), 30.0);
        for (size_t j : {first + i - 1, first + i + 1}) {
            if (j < want.size()) {
                EXPECT_LT(psnr(i, j), psnr(i, first + i));
            }
        }
    }
}

// An AVI file of the conversion: its MPEG-4 pictures at 25 a second, then
// mono 16-bit PCM.
void ExpectMpeg4AndMonoPcm(const MediaReadBack& rb, int w, int h, int64_t frames, int sampleRate) {
    ASSERT_EQ(rb.streams.size(), 2u);
    EXPECT_EQ(rb.streams[0].codecId, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(rb.streams[0].width, w);
    EXPECT_EQ(rb.streams[0].height, h);
    EXPECT_EQ(rb.streams[0].timeBaseNum, 1);
    EXPECT_EQ(rb.streams[0].timeBaseDen, 25);
    EXPECT_EQ(rb.streams[0].frames, frames);
    EXPECT_EQ(rb.streams[1].codecId, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(rb.streams[1].channels, 1);
    EXPECT_EQ(rb.streams[1].sampleRate, sampleRate);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An FD recording whose sound blocks each hold one A-law code of their own,
// so a file shows which sound goes with which picture.
struct TaggedRecording {
    static constexpr int kWidth = 176, kHeight = 144;
    static constexpr size_t kBlock = 320;  // samples of sound behind each picture: 40 ms at 8 kHz
    H264Stream video;
    std::vector<int16_t> tags;    // the decoded sample of each picture's sound
    std::vector<size_t> frameAt;  // where each picture's frame starts
    std::vector<uint8_t> bytes;

    TaggedRecording(int frames, int gop) : video(MediaFactory::EncodeH264(kWidth, kHeight, frames, 25, gop)) {
        FdFcStreamWriter w;
        IFrameParams ip;
        ip.width = kWidth;
        ip.height = kHeight;
        for (int i = 0; i < frames; ++i) {
            const H264AccessUnit& u = video.units[size_t(i)];
            frameAt.push_back(w.Bytes().size());
            if (u.key)
                w.IFrame(ip, u.bytes);
            else
                w.PFrame(u.bytes);
            // A-law maps its 256 codes to 256 samples, none of them 0.
            const uint8_t code = uint8_t(0x80 + i);
            tags.push_back(MediaFactory::G711Decode({code}, true)[0]);
            w.Audio(Codec::kAlaw, 0, std::vector<uint8_t>(kBlock, code));
        }
        // A record behind the last sound, which ends it.
        w.MotionGrid(std::vector<uint8_t>(size_t(kWidth / 16 * kHeight / 16), 0));
        frameAt.push_back(w.Bytes().size());
        bytes = w.Bytes();
    }
    // Pushes the frames of pictures from..to-1 (to = the count: to the end).
    void Feed(PlayEngine& engine, size_t from, size_t to) const {
        for (size_t at = frameAt[from]; at < frameAt[to];) {
            const size_t n = std::min<size_t>(4096, frameAt[to] - at);
            engine.InputData(bytes.data() + at, int(n));
            at += n;
        }
    }
    // The picture of the recording a decoded luma plane shows.
    size_t Which(const std::vector<uint8_t>& luma) const {
        size_t best = 0;
        double bestPsnr = -1;
        for (size_t i = 0; i < video.pictures.size(); ++i) {
            const double psnr = MediaFactory::Psnr(luma.data(), video.pictures[i].Y(), luma.size());
            if (psnr > bestPsnr) {
                bestPsnr = psnr;
                best = i;
            }
        }
        return best;
    }
};

// The pictures of an AVI file converted from a tagged recording: the two
// streams end together, and at each picture the sound is that picture's own
// or silence. The counts of both kinds.
struct InStep {
    int own = 0, silent = 0;
};
InStep ExpectPicturesWithTheirSound(const std::string& avi, const TaggedRecording& rec) {
    InStep seen;
    MediaReadBack a;
    EXPECT_TRUE(MediaReadBack::Read(avi, &a));
    if (a.streams.size() != 2u) {
        ADD_FAILURE() << a.streams.size() << " streams";
        return seen;
    }
    const std::vector<uint8_t> bytes = a.Joined(1);
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    std::vector<int64_t> at;
    int64_t end = 0;
    for (const auto* v : a.Of(0)) {
        end = std::max(end, v->pts + 1);
        if (!v->bytes.empty())
            at.push_back(v->pts);
    }
    EXPECT_EQ(pcm.size(), size_t(end) * TaggedRecording::kBlock);
    const auto pictures = DecodeMpeg4(a.Of(0), TaggedRecording::kWidth, TaggedRecording::kHeight);
    EXPECT_EQ(pictures.size(), at.size());
    for (size_t i = 0; i < std::min(pictures.size(), at.size()); ++i) {
        const size_t sample = size_t(at[i]) * TaggedRecording::kBlock + TaggedRecording::kBlock / 2;
        if (sample >= pcm.size()) {
            ADD_FAILURE() << "no sound at picture " << i;
            break;
        }
        const size_t shown = rec.Which(pictures[i]);
        if (pcm[sample] == 0) {
            ++seen.silent;
        } else {
            ++seen.own;
            EXPECT_EQ(pcm[sample], rec.tags[shown]) << "picture " << shown << " at " << at[i];
        }
    }
    return seen;
}

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override { OwnModule::SetPathForTest(QL_TEST_LIB_PATH); }
    void TearDown() override { OwnModule::SetPathForTest(""); }

    // n pictures of the test scene, each followed by one sound block.
    void Feed(Conversion& c, int w, int h, int first, int n, std::vector<uint8_t>* sound = nullptr,
              FrameInfo snd = Sound(Codec::kPcm16, 16, 1)) {
        FrameInfo v = Video();
        for (int i = first; i < first + n; ++i) {
            const SourcePicture p = MediaFactory::TestPicture(w, h, i);
            c.WriteAvi(p.data.data(), int(p.data.size()), &v, w, h, 25);
            const auto block = Block(640, uint8_t(i));
            c.WriteAvi(block.data(), int(block.size()), &snd, 0, 0, 0);
            if (sound)
                sound->insert(sound->end(), block.begin(), block.end());
        }
    }

    TempDir m_dir;
};
}  // namespace

TEST_F(ConversionTest, AviHoldsThePicturesAsMpeg4AndTheSoundAsItsPcm) {
    const std::string path = m_dir.File("a.avi");
    Conversion c;
    c.StartAvi(path.c_str());
    ASSERT_EQ(c.AviState(), Conversion::kStateOn);
    // Sound before the first picture is not converted.
    FrameInfo early = Sound(Codec::kPcm16, 16, 1);
    const auto dropped = Block(640, 99);
    c.WriteAvi(dropped.data(), 640, &early, 0, 0, 0);
    std::vector<uint8_t> sound;
    Feed(c, 352, 288, 0, 30, &sound);
    c.CloseAvi();

    MediaReadBack rb;
    ASSERT_TRUE(MediaReadBack::Read(path, &rb));
    ExpectMpeg4AndMonoPcm(rb, 352, 288, 30, 8000);
    EXPECT_EQ(rb.Joined(1), sound);
    const auto pictures = DecodeMpeg4(rb.Of(0), 352, 288);
    ASSERT_EQ(pictures.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        const SourcePicture p = MediaFactory::TestPicture(352, 288, i);
        EXPECT_GT(MediaFactory::Psnr(pictures[i].data(), p.Y(), p.LumaSize()), 28.0) << "picture " << i;
    }
    EXPECT_TRUE(rb.Of(0).front()->key);
}

// A recording pushed to a playing port, converted from its first byte on:
// every picture the port decodes is in the AVI file, encoded close to it,
// with the decoded sound from the first picture on, and every H.264 frame is
// in the 3GP file as it came.
TEST_F(ConversionTest, APlayedRecordingConvertsIntoBothFiles) {
    SampleRecordingParams params;
    params.width = 176;
    params.height = 144;
    params.frames = 40;
    params.gop = 10;
    const SampleRecording rec = SampleRecording::MakeFd(params);
    const std::string avi = m_dir.File("played.avi"), gp = m_dir.File("played.3gp");
    constexpr int kPort = 5;
    CallbackLog log;
    ASSERT_EQ(QL_PLAY_OpenStream(kPort, nullptr, 0, 1 << 20), 1);
    // Pictures and sound to the decode callback: no clock, every frame as
    // it decodes.
    ASSERT_EQ(QL_PLAY_SetDecCallBackEx(kPort, &CallbackLog::OnDecode, &log), 1);
    ASSERT_EQ(QL_PLAY_PlaySound(kPort), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    ASSERT_EQ(QL_PLAY_StartDataRecord(kPort, avi.c_str(), QL_RECORD_AVI), 1);
    ASSERT_EQ(QL_PLAY_StartDataRecord(kPort, gp.c_str(), QL_RECORD_3GP), 1);
    for (size_t at = 0; at < rec.bytes.size();) {
        const DWORD n = DWORD(std::min<size_t>(4096, rec.bytes.size() - at));
        if (QL_PLAY_InputData(kPort, const_cast<BYTE*>(rec.bytes.data() + at), n))
            at += n;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(WaitUntil([&] { return log.PictureCount() == rec.video.pictures.size(); }));
    // The sound behind the last picture too: a stop ends both files at once.
    const int soundFrames = int(std::count_if(rec.frames.begin(), rec.frames.end(),
                                              [](const WrittenFrame& w) { return w.kind == WrittenFrame::kAudio; }));
    ASSERT_TRUE(WaitUntil([&] { return log.soundBlocks.load() == soundFrames; }));
    ASSERT_TRUE(WaitUntil([&] { return QL_PLAY_GetSourceBufferRemain(kPort) == 0; }));
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);  // finishes both files
    EXPECT_EQ(QL_PLAY_CloseStream(kPort), 1);

    MediaReadBack a;
    ASSERT_TRUE(MediaReadBack::Read(avi, &a));
    ExpectMpeg4AndMonoPcm(a, 176, 144, int64_t(rec.video.pictures.size()), SampleRecording::kSampleRate);
    const std::vector<uint8_t> pcm = a.Joined(1);
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        ASSERT_FALSE(pcm.empty());
        EXPECT_EQ(pcm, std::vector<uint8_t>(log.sound.begin() + long(log.soundBeforePictures), log.sound.end()));
        const auto pictures = DecodeMpeg4(a.Of(0), 176, 144);
        ASSERT_EQ(pictures.size(), log.pictures.size());
        auto psnr = [&](size_t i, size_t j) {
            return MediaFactory::Psnr(pictures[i].data(), log.pictures[j].bytes.data(), 176 * 144);
        };
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_GT(psnr(i, i), 30.0);
            // In order: no neighbour of its played picture is closer.
            for (size_t j : {i - 1, i + 1}) {
                if (j < pictures.size()) {
                    EXPECT_LT(psnr(i, j), psnr(i, i));
                }
            }
        }
    }

    MediaReadBack g;
    ASSERT_TRUE(MediaReadBack::Read(gp, &g));
    ASSERT_EQ(g.streams.size(), 1u);
    EXPECT_EQ(g.streams[0].codecId, AV_CODEC_ID_H264);
    ASSERT_EQ(g.packets.size(), rec.video.units.size());
    for (size_t i = 0; i < g.packets.size(); ++i)
        EXPECT_EQ(H264Units(g.packets[i].bytes, true), H264Units(rec.video.units[i].bytes, false)) << i;
}

// A recording with B-frames, played as a file to its end and pushed whole
// as a stream until it runs dry: the AVI file holds every picture from
// where it started, the last ones the decoder held back to the end too, in
// display order; the 3GP file of the stream presents every frame at its
// place in display order.
TEST_F(ConversionTest, ABFrameRecordingConvertsEveryPictureInDisplayOrder) {
    SampleRecordingParams params;
    params.width = 176;
    params.height = 144;
    params.frames = 40;
    params.bFrames = 2;
    const SampleRecording rec = SampleRecording::MakeFd(params);
    const std::vector<SourcePicture> want = MediaFactory::DecodeH264(rec.video.units);
    ASSERT_EQ(want.size(), rec.video.units.size());
    const std::string file = m_dir.File("bframes.fd");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(rec.bytes.data()), std::streamsize(rec.bytes.size()));
    }
    constexpr int kPort = 8;
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "file");
        const std::string avi = m_dir.File("bframes.avi"), gp = m_dir.File("bframes.3gp");
        CallbackLog log;
        PlayConverting(kPort, stream, file, rec.bytes, log, {{avi, QL_RECORD_AVI}, {gp, QL_RECORD_3GP}});
        // The last pictures come only with the drain at the end (or once the
        // stream has run dry), and go into the AVI file before they are
        // delivered.
        ASSERT_TRUE(WaitUntil([&] { return log.PictureCount() == want.size(); }));
        EXPECT_EQ(QL_PLAY_Stop(kPort), 1);  // finishes both files
        EXPECT_EQ(stream ? QL_PLAY_CloseStream(kPort) : QL_PLAY_CloseFile(kPort), 1);

        MediaReadBack a;
        ASSERT_TRUE(MediaReadBack::Read(avi, &a));
        ASSERT_FALSE(a.streams.empty());
        const auto pictures = DecodeMpeg4(a.Of(0), 176, 144);
        ExpectPicturesInOrder(pictures, want, stream ? 0u : 3u);
        if (!stream)
            continue;
        MediaReadBack g;
        ASSERT_TRUE(MediaReadBack::Read(gp, &g));
        ASSERT_EQ(g.packets.size(), rec.video.units.size());
        for (size_t i = 0; i < g.packets.size(); ++i) {
            EXPECT_EQ(H264Units(g.packets[i].bytes, true), H264Units(rec.video.units[i].bytes, false)) << i;
            EXPECT_EQ(g.packets[i].pts - g.packets[0].pts, g.packets[0].duration * rec.video.units[i].display) << i;
        }
        EXPECT_NEAR(g.Seconds(0), double(want.size()) / params.fps, 0.001);
    }
}

// An Xvid recording with B-frames (packed or not) in KQAV converts every
// picture in display order: a file to its end, its last held-back picture
// too; a stream up to the picture it still holds back.
TEST_F(ConversionTest, AnXvidBFrameRecordingConvertsEveryPictureInDisplayOrder) {
    SampleRecordingParams params;
    params.width = 176;
    params.height = 144;
    params.frames = 40;
    params.bFrames = 2;
    params.bitRate = 400000;
    constexpr int kPort = 8;
    for (bool packed : {false, true}) {
        SampleVideo video(SampleCodec::kMpeg4);
        video.packed = packed;
        const SampleMedia m = MakeSampleMedia(SampleContainer::kKqav, params, video);
        const std::vector<SourcePicture> want = XvidcoreDisplayOrder(m.video);
        const std::string file = m_dir.Write("xvid.kqav", std::string(m.bytes.begin(), m.bytes.end()));
        for (bool stream : {false, true}) {
            SCOPED_TRACE(testing::Message() << (packed ? "packed " : "") << (stream ? "stream" : "file"));
            const std::string avi = m_dir.File("xvid.avi");
            CallbackLog log;
            PlayConverting(kPort, stream, file, m.bytes, log, {{avi, QL_RECORD_AVI}});
            const size_t held = stream ? 1 : 0;
            ASSERT_TRUE(WaitUntil([&] { return log.PictureCount() == want.size() - held; }));
            EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
            EXPECT_EQ(stream ? QL_PLAY_CloseStream(kPort) : QL_PLAY_CloseFile(kPort), 1);
            MediaReadBack a;
            ASSERT_TRUE(MediaReadBack::Read(avi, &a));
            ASSERT_FALSE(a.streams.empty());
            ExpectPicturesInOrder(DecodeMpeg4(a.Of(0), 176, 144), want, stream ? 0u : 3u, held);
        }
    }
}

// Sound that begins after the pictures do keeps its place beside them.
TEST_F(ConversionTest, SoundThatBeginsLateStartsWithItsPicture) {
    const std::string path = m_dir.File("late.avi");
    Conversion c;
    c.StartAvi(path.c_str());
    FrameInfo v = Video();
    for (int i = 0; i < 10; ++i) {
        const SourcePicture p = MediaFactory::TestPicture(176, 144, i);
        c.WriteAvi(p.data.data(), int(p.data.size()), &v, 176, 144, 25);
    }
    std::vector<uint8_t> sound(10 * 640, 0);  // 40 ms of 16-bit sound a picture
    Feed(c, 176, 144, 10, 5, &sound);
    c.CloseAvi();
    MediaReadBack rb;
    ASSERT_TRUE(MediaReadBack::Read(path, &rb));
    ExpectMpeg4AndMonoPcm(rb, 176, 144, 15, 8000);
    EXPECT_EQ(rb.Joined(1), sound);
}

// Writes beyond a file-size limit fail as on a full disk (in a child
// process, which alone has the limit): the file still plays up to its last
// whole chunk, and the debug output says that the conversion lost data.
TEST_F(ConversionTest, AviIntoAFailingDiskPlaysWhatItHoldsAndSaysItLostData) {
    const std::string path = m_dir.File("full.avi");
    constexpr rlim_t kLimit = 24000;
    constexpr int kPictures = 60;
    const int code = ChildResult([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        std::string said;
        SetDebugCaptureHook([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &said);
        const rlimit limit{kLimit, kLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        Conversion c;
        c.StartAvi(path.c_str());
        Feed(c, 176, 144, 0, kPictures);
        c.CloseAvi();
        SetDebugCaptureHook(nullptr, nullptr);
        return said.find("AVI conversion into " + path + " lost data") != std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(code, 0);

    const std::string bytes = ReadAll(path);
    ASSERT_LE(bytes.size(), size_t(kLimit));
    uint32_t riff;
    std::memcpy(&riff, bytes.data() + 4, 4);
    EXPECT_EQ(riff, bytes.size() - 8);
    MediaReadBack rb;
    ASSERT_TRUE(MediaReadBack::Read(path, &rb));
    EXPECT_EQ(rb.format, "avi");
    ASSERT_EQ(rb.streams.size(), 2u);
    const auto pictures = DecodeMpeg4(rb.Of(0), 176, 144);
    EXPECT_GT(pictures.size(), 2u);
    EXPECT_LT(pictures.size(), size_t(kPictures));
    EXPECT_EQ(int64_t(pictures.size()), rb.streams[0].frames);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const SourcePicture p = MediaFactory::TestPicture(176, 144, int(i));
        EXPECT_GT(MediaFactory::Psnr(pictures[i].data(), p.Y(), p.LumaSize()), 28.0) << "picture " << i;
    }
    // The sound of the pictures it holds, up to the last whole block.
    std::vector<uint8_t> sound;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto block = Block(640, uint8_t(i));
        sound.insert(sound.end(), block.begin(), block.end());
    }
    const std::vector<uint8_t> pcm = rb.Joined(1);
    EXPECT_GE(pcm.size() + 640, sound.size());
    EXPECT_LE(pcm.size(), sound.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), sound.begin()));
}

// Seeks into the middle of groups of pictures (one of them walked with the
// output off, as a frame seek walks), and a fixed rate that passes the sound
// over: in the AVI file each picture keeps its own sound, or silence, and the
// two streams end together; the 3GP file starts again at a key frame after
// each seek.
TEST_F(ConversionTest, SeeksAndSkippedSoundKeepBothFilesInStep) {
    const TaggedRecording rec(90, 10);
    const std::string avi = m_dir.File("seeks.avi"), gp = m_dir.File("seeks.3gp");
    PlayEngine engine;
    PlayEngineOpenParams p;
    p.bNoClock = 1;
    engine.Open(&p);
    engine.EnableAudio(1);
    engine.StartAviConvert(avi.c_str());
    ASSERT_TRUE(engine.Start3gpConvert(gp.c_str()));
    rec.Feed(engine, 0, 15);
    engine.SetFixedFrameRate(10);
    rec.Feed(engine, 15, 25);
    engine.SetFixedFrameRate(0);
    rec.Feed(engine, 25, 34);
    engine.ResetBuffers(FlushMode::kQueues);  // to the middle of a group
    rec.Feed(engine, 43, 57);
    engine.ResetBuffers(FlushMode::kQueues);  // to picture 63, walked from its key frame
    engine.EnableOutput(0);
    rec.Feed(engine, 60, 64);
    engine.EnableOutput(1);
    rec.Feed(engine, 64, 76);
    engine.ResetBuffers(FlushMode::kQueues);  // back
    rec.Feed(engine, 26, 90);
    engine.CloseRecording();

    const InStep seen = ExpectPicturesWithTheirSound(avi, rec);
    EXPECT_GT(seen.silent, 0);  // the fixed rate's pictures
    EXPECT_GT(seen.own, 50);

    MediaReadBack g;
    ASSERT_TRUE(MediaReadBack::Read(gp, &g));
    ASSERT_GT(g.packets.size(), 30u);
    size_t last = 0;
    for (size_t i = 0; i < g.packets.size(); ++i) {
        const auto units = H264Units(g.packets[i].bytes, true);
        size_t src = 0;
        while (src < rec.video.units.size() && H264Units(rec.video.units[src].bytes, false) != units)
            ++src;
        ASSERT_LT(src, rec.video.units.size()) << i;
        // Each frame follows its reference, or is a key frame.
        EXPECT_TRUE(rec.video.units[src].key || (i > 0 && src == last + 1)) << "frame " << src << " behind " << last;
        last = src;
    }
}

// A file played faster and slower, and sought into the middle of groups of
// pictures by share and by frame, converts into an AVI file in step.
TEST_F(ConversionTest, AFilePlayedAtSpeedsAndSoughtConvertsInStep) {
    constexpr int kPort = 7;
    const TaggedRecording rec(100, 10);
    const std::string file = m_dir.Write("tagged.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    const std::string avi = m_dir.File("played.avi");
    CallbackLog log;
    ASSERT_EQ(QL_PLAY_SetFileRefCallBack(kPort, &CallbackLog::OnIndexBuilt, &log), 1);
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, file.c_str()), 1);
    ASSERT_EQ(QL_PLAY_SetFileEndCallBack(kPort, &CallbackLog::OnFileEnd, &log), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    ASSERT_EQ(QL_PLAY_StartDataRecord(kPort, avi.c_str(), QL_RECORD_AVI), 1);
    auto played = [&](DWORD n) { return WaitUntil([&] { return QL_PLAY_GetPlayedFrames(kPort) >= n; }); };
    EXPECT_EQ(QL_PLAY_Fast(kPort), 1);
    EXPECT_EQ(QL_PLAY_Fast(kPort), 1);
    ASSERT_TRUE(played(15));
    EXPECT_EQ(QL_PLAY_SetPlayPos(kPort, 0.45f), 1);
    ASSERT_TRUE(played(30));
    EXPECT_EQ(QL_PLAY_Slow(kPort), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.indexesBuilt.load() > 0; }));  // a frame seek needs the index
    EXPECT_EQ(QL_PLAY_SetCurrentFrameNum(kPort, 23), 1);
    ASSERT_TRUE(played(45));
    EXPECT_EQ(QL_PLAY_Slow(kPort), 1);
    EXPECT_EQ(QL_PLAY_Slow(kPort), 1);
    ASSERT_TRUE(played(50));
    EXPECT_EQ(QL_PLAY_Play(kPort, nullptr), 1);  // normal speed again
    EXPECT_EQ(QL_PLAY_Fast(kPort), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.fileEnds.load() > 0; }));
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);

    const InStep seen = ExpectPicturesWithTheirSound(avi, rec);
    EXPECT_GT(seen.own, 60);
}

// The 3GP file's frames last as long as the stream's: its container's rate
// where the frames carry one, else the timing of its parameter set.
TEST_F(ConversionTest, ThreeGpTakesTheRateOfTheStream) {
    struct Case {
        int encoded;     // frames a second of the parameter set's timing
        uint32_t given;  // the frames' own rate; 0 none
        double seconds;
    } cases[] = {{10, 10, 5.0}, {10, 0, 5.0}, {30, 0, 50 / 30.0}, {10, 20, 2.5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.encoded) + " fps encoded, " + std::to_string(k.given) + " given");
        const H264Stream s = MediaFactory::EncodeH264(176, 144, 50, k.encoded, 10);
        const std::string path = m_dir.File("rate.3gp");
        Conversion c;
        ASSERT_TRUE(c.Start3gp(path.c_str()));
        FrameInfo f = Video();
        f.nFrameRate = k.given;
        for (const auto& u : s.units)
            c.Write3gp(u.bytes.data(), int(u.bytes.size()), &f);
        c.Close3gp();
        MediaReadBack rb;
        ASSERT_TRUE(MediaReadBack::Read(path, &rb));
        ASSERT_EQ(rb.packets.size(), 50u);
        EXPECT_NEAR(rb.Seconds(0), k.seconds, 0.001);
    }
}

// A 3GP file holds H.264 video: a port whose video is another refuses it
// and leaves no file, whether its file shows the codec before the first
// picture or its stream has shown it; one started before a stream showed
// it leaves no file either. qlplay says so and fails.
TEST_F(ConversionTest, ThreeGpOfVideoThatIsNotH264IsRefusedAndLeavesNoFile) {
    constexpr int kPort = 6;
    const SampleRecordingParams params = SmallRecordingParams(25, true);
    const std::string gp = m_dir.File("out.3gp");
    for (auto [codec, result] : {std::pair{SampleCodec::kMpeg4, 0}, std::pair{SampleCodec::kH264, 1}}) {
        SCOPED_TRACE(result ? "H.264" : "MPEG-4");
        const std::vector<uint8_t> bytes = WriteSampleContainer(SampleContainer::kKqav, params, SampleVideo(codec));
        const std::string file = m_dir.Write("rec.kqav", std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(QL_PLAY_OpenFile(kPort, file.c_str()), 1);
        ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
        EXPECT_EQ(QL_PLAY_StartDataRecord(kPort, gp.c_str(), QL_RECORD_3GP), result);
        EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
        EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
        if (!result) {
            EXPECT_FALSE(Exists(gp));
        }
        std::remove(gp.c_str());
    }

    const std::vector<uint8_t> ed = WriteSampleContainer(SampleContainer::kEd, params,
                                                         SampleVideo(SampleCodec::kMpeg4));
    const std::string before = m_dir.File("before.3gp"), after = m_dir.File("after.3gp");
    CallbackLog log;
    ASSERT_EQ(QL_PLAY_OpenStream(kPort, nullptr, 0, 1 << 20), 1);
    ASSERT_EQ(QL_PLAY_SetDecCallBackEx(kPort, &CallbackLog::OnDecode, &log), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    EXPECT_EQ(QL_PLAY_StartDataRecord(kPort, before.c_str(), QL_RECORD_3GP), 1);  // nothing seen yet
    for (size_t at = 0; at < ed.size();) {
        const DWORD n = DWORD(std::min<size_t>(4096, ed.size() - at));
        if (QL_PLAY_InputData(kPort, const_cast<BYTE*>(ed.data() + at), n))
            at += n;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(WaitUntil([&] { return log.PictureCount() > 0; }));
    EXPECT_EQ(QL_PLAY_StartDataRecord(kPort, after.c_str(), QL_RECORD_3GP), 0);
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(QL_PLAY_CloseStream(kPort), 1);
    EXPECT_FALSE(Exists(before));
    EXPECT_FALSE(Exists(after));

    // qlplay, on a file and on a stream.
    for (auto [container, options] : {std::pair{SampleContainer::kKqav, ""}, std::pair{SampleContainer::kEd, "-m "}}) {
        SCOPED_TRACE(options);
        const std::vector<uint8_t> bytes = WriteSampleContainer(container, params, SampleVideo(SampleCodec::kMpeg4));
        const std::string file = m_dir.Write("mpeg4.rec", std::string(bytes.begin(), bytes.end()));
        const std::string said = m_dir.File("said.txt");
        const std::string command = std::string(QL_TEST_BIN_DIR) + "/qlplay -q -0 -n " + options + "--3gp '" + gp +
                                    "' '" + file + "' > '" + said + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_NE(ReadAll(said).find("a 3GP file takes H.264 video"), std::string::npos) << ReadAll(said);
        EXPECT_FALSE(Exists(gp));
    }
}

TEST_F(ConversionTest, SoundFormatFollowsTheFrameAndAZeroAlignmentMakesNoStream) {
    struct Case {
        FrameInfo sound;
        int streams, channels;
        const char* what;
    } cases[] = {
        {Sound(Codec::kPcm16, 16, 2), 2, 2, "stereo PCM"},
        {Sound(Codec::kAlaw, 8, 1), 2, 1, "decoded G.711 is 16-bit"},
        {Sound(Codec::kWavePcm, 4, 1), 1, 0, "half a byte a sample"},
        {Sound(Codec::kWavePcm, 0, 1), 1, 0, "no bits"},
        {Sound(Codec::kWavePcm, 0x40000000, 4), 1, 0, "a sample wider than the format's fields"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = m_dir.File("s.avi");
        Conversion c;
        c.StartAvi(path.c_str());
        Feed(c, 176, 144, 0, 3, nullptr, k.sound);
        c.CloseAvi();
        MediaReadBack rb;
        ASSERT_TRUE(MediaReadBack::Read(path, &rb));
        ASSERT_EQ(int(rb.streams.size()), k.streams);
        if (k.streams == 2) {
            EXPECT_EQ(rb.streams[1].codecId, AV_CODEC_ID_PCM_S16LE);
            EXPECT_EQ(rb.streams[1].channels, k.channels);
        }
    }
}

TEST_F(ConversionTest, PicturesOfAnotherSizeAreSkippedAndKeepTheirPlace) {
    const std::string path = m_dir.File("size.avi");
    Conversion c;
    c.StartAvi(path.c_str());
    std::vector<uint8_t> sound;
    Feed(c, 352, 288, 0, 5, &sound);
    Feed(c, 704, 576, 5, 4, &sound);  // a larger picture: never read as the old size
    Feed(c, 352, 288, 9, 5, &sound);
    c.CloseAvi();
    MediaReadBack rb;
    ASSERT_TRUE(MediaReadBack::Read(path, &rb));
    ASSERT_EQ(rb.streams.size(), 2u);
    EXPECT_EQ(rb.streams[0].frames, 14);
    std::vector<int64_t> pts;
    for (const auto* p : rb.Of(0)) {
        if (!p->bytes.empty())
            pts.push_back(p->pts);
    }
    EXPECT_EQ(pts, (std::vector<int64_t>{0, 1, 2, 3, 4, 9, 10, 11, 12, 13}));
    EXPECT_EQ(rb.Joined(1), sound);
}

TEST_F(ConversionTest, EnlargedSizesFollowTheTable) {
    struct Case {
        int w, h, ew, eh;
    } cases[] = {{704, 288, 704, 576}, {352, 576, 704, 576}, {704, 576, 704, 576}, {352, 288, 352, 288},
                 {720, 288, 720, 576}, {320, 480, 640, 480}, {721, 288, 721, 288}, {319, 480, 319, 480},
                 {640, 240, 640, 480}, {352, 480, 704, 480}};
    for (const Case& k : cases) {
        int ew, eh;
        Conversion::EncodedSize(k.w, k.h, &ew, &eh);
        EXPECT_EQ(ew, k.ew) << k.w << "x" << k.h;
        EXPECT_EQ(eh, k.eh) << k.w << "x" << k.h;
    }
    // Rows doubled: row 2y and 2y + 1 of each plane are row y.
    const SourcePicture half = MediaFactory::TestPicture(704, 288, 3);
    std::vector<uint8_t> rows(704 * 288 * 3);
    ASSERT_TRUE(Conversion::Enlarge(half.data.data(), 704, 288, rows.data()));
    for (int y : {0, 100, 287}) {
        EXPECT_EQ(0, std::memcmp(rows.data() + (2 * y) * 704, half.Y() + y * 704, 704));
        EXPECT_EQ(0, std::memcmp(rows.data() + (2 * y + 1) * 704, half.Y() + y * 704, 704));
    }
    const size_t bigLuma = 704 * 576;
    EXPECT_EQ(0, std::memcmp(rows.data() + bigLuma + 352 * 11, half.U() + 352 * 5, 352));
    EXPECT_EQ(0, std::memcmp(rows.data() + bigLuma * 5 / 4 + 352 * 10, half.V() + 352 * 5, 352));
    // Pixels doubled along each row.
    const SourcePicture narrow = MediaFactory::TestPicture(352, 576, 4);
    std::vector<uint8_t> wide(352 * 576 * 3);
    ASSERT_TRUE(Conversion::Enlarge(narrow.data.data(), 352, 576, wide.data()));
    for (size_t i : {size_t(0), size_t(1000), narrow.data.size() - 1}) {
        EXPECT_EQ(wide[2 * i], narrow.data[i]);
        EXPECT_EQ(wide[2 * i + 1], narrow.data[i]);
    }
}

// The modules come from the library's own folder only: one that the
// system's search would find by its bare name is not taken.
TEST(ConversionModules, NeverLoadedByBareName) {
    void* loaded = dlopen(QL_TEST_MODULE_DIR "/libdllmpeg4.so", RTLD_NOW | RTLD_GLOBAL);
    void* writer = dlopen(QL_TEST_MODULE_DIR "/libp3gpp.so", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(writer, nullptr);
    void* bare = dlopen("libdllmpeg4.so", RTLD_NOW);
    ASSERT_EQ(bare, loaded);  // what a bare-name load would get
    dlclose(bare);
    TempDir dir;
    // Looked for afresh (another test may have loaded them from their
    // folder), and again after this test, which found none.
    Conversion::ForgetModulesForTest();
    OwnModule::SetPathForTest(dir.File("libqlplayer.so"));
    {
        Conversion c;
        c.StartAvi(dir.File("a.avi").c_str());
        EXPECT_EQ(c.AviState(), Conversion::kStateOff);
        EXPECT_FALSE(c.Start3gp(dir.File("a.3gp").c_str()));
    }
    OwnModule::SetPathForTest("");
    Conversion::ForgetModulesForTest();
}

TEST_F(ConversionTest, StartWhileOpenFinishesTheFirstFile) {
    const std::string a = m_dir.File("first.avi"), b = m_dir.File("second.avi");
    Conversion c;
    c.StartAvi(a.c_str());
    Feed(c, 176, 144, 0, 4);
    c.RequestAviStop();  // not carried out yet: the play thread has not written again
    c.StartAvi(b.c_str());
    Feed(c, 176, 144, 4, 6);
    c.CloseAvi();
    for (auto [path, frames] : {std::pair{a, 4}, std::pair{b, 6}}) {
        MediaReadBack rb;
        ASSERT_TRUE(MediaReadBack::Read(path, &rb)) << path;
        ASSERT_FALSE(rb.streams.empty());
        EXPECT_EQ(rb.streams[0].frames, frames) << path;
    }
}

TEST_F(ConversionTest, StartBeforeOpenLeavesAFinishedFile) {
    const std::string path = m_dir.File("early.avi");
    PlayEngine engine;
    engine.StartAviConvert(path.c_str());
    ASSERT_EQ(engine.Conversions().AviState(), Conversion::kStateOn);
    PlayEngineOpenParams p;
    p.bNoClock = 1;
    engine.Open(&p);
    EXPECT_EQ(engine.Conversions().AviState(), Conversion::kStateOff);
    const std::string bytes = ReadAll(path);
    ASSERT_GE(bytes.size(), 2048u + 8u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "AVI ");
    uint32_t riff;
    std::memcpy(&riff, bytes.data() + 4, 4);
    EXPECT_EQ(riff, bytes.size() - 8);
    EXPECT_EQ(bytes.substr(2048, 4), "idx1");
}

// Named for the suites that also run under ThreadSanitizer.
class ConversionConcurrency : public ConversionTest {};

TEST_F(ConversionConcurrency, StopsAndRestartsFromTheHostWhileThePlayThreadWrites) {
    Conversion c;
    std::atomic<bool> done{false};
    c.StartAvi(m_dir.File("r0.avi").c_str());
    c.Start3gp(m_dir.File("r0.3gp").c_str());
    const H264Stream h264 = MediaFactory::EncodeH264(176, 144, 10, 25, 5);
    std::thread play([&] {
        const SourcePicture p = MediaFactory::TestPicture(176, 144, 1);
        FrameInfo v = Video();
        FrameInfo s = Sound(Codec::kPcm16, 16, 1);
        const auto block = Block(320, 1);
        for (int i = 0; !done; ++i) {
            c.WriteAvi(p.data.data(), int(p.data.size()), &v, 176, 144, 25);
            c.WriteAvi(block.data(), 320, &s, 0, 0, 0);
            const auto& u = h264.units[size_t(i) % h264.units.size()].bytes;
            c.Write3gp(u.data(), int(u.size()), &v);
        }
    });
    for (int round = 1; round <= 8; ++round) {
        c.RequestAviStop();
        c.Request3gpStop();
        c.StartAvi(m_dir.File("r" + std::to_string(round) + ".avi").c_str());
        c.Start3gp(m_dir.File("r" + std::to_string(round) + ".3gp").c_str());
    }
    done = true;
    play.join();
    c.CloseAvi();
    c.Close3gp();
    for (int round = 0; round <= 8; ++round) {
        MediaReadBack rb;
        EXPECT_TRUE(MediaReadBack::Read(m_dir.File("r" + std::to_string(round) + ".avi"), &rb)) << round;
    }
}

TEST_F(ConversionTest, ThreeGpTakesTheH264FramesFromTheFirstParameterSetOnlyOfThatCodec) {
    const std::string path = m_dir.File("a.3gp");
    const H264Stream s = MediaFactory::EncodeH264(352, 288, 30, 25, 10);
    Conversion c;
    ASSERT_TRUE(c.Start3gp(path.c_str()));
    std::vector<std::vector<uint8_t>> want;
    FrameInfo h264 = Video(Codec::kH264);
    FrameInfo mpeg4 = Video(Codec::kMpeg4);
    // Started in the middle of a group: nothing until the next key frame;
    // frames 15 to 17 come as MPEG-4 after a codec switch.
    for (int i = 3; i < 30; ++i) {
        const auto& u = s.units[size_t(i)].bytes;
        const bool switched = i >= 15 && i < 18;
        c.Write3gp(u.data(), int(u.size()), switched ? &mpeg4 : &h264);
        if (i >= 10 && !switched)
            want.push_back(u);
    }
    c.Close3gp();
    MediaReadBack rb;
    ASSERT_TRUE(MediaReadBack::Read(path, &rb));
    ASSERT_EQ(rb.streams.size(), 1u);
    EXPECT_EQ(rb.streams[0].codecId, AV_CODEC_ID_H264);
    EXPECT_EQ(rb.streams[0].width, 352);
    EXPECT_EQ(rb.streams[0].height, 288);
    ASSERT_EQ(rb.packets.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(H264Units(rb.packets[i].bytes, true), H264Units(want[i], false)) << i;
    EXPECT_FALSE(c.Start3gp(nullptr));
}
