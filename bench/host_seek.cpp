// Seeking while playing, through the shared library as a host loads it: a
// port plays an indexed D1 camera recording (H.264 at 2 Mb/s and 0.5 Mb/s,
// a key frame a second) into the display callback, and each round
// QL_PLAY_SetPlayedTimeEx moves it to another second's key frame. Ours is
// the time from that call until the display callback gets the sought
// picture stamped with its own time; picture_ms until the first picture of
// the sought place arrives, whatever its stamp. The peer is libavformat and
// libavcodec on an MP4 file of the same stream, opened once: av_seek_frame
// to the same key frame and the decode of its picture (one thread, low
// delay, as the library's decoder runs). Before each of our rounds the port
// has played on for a while, its picture queue full and its play thread
// waiting for a free block, as when a host seeks. Counters: ours_ms,
// picture_ms, peer_ms and over_peer (ours over the peer's; below 1 ahead),
// medians of alternating rounds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "callbacks/wait_until.h"
#include "peer_timing.h"
#include "qlplayer.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"

namespace {

using bench::Clock;

constexpr int kPort = 1;
constexpr int kWidth = 704, kHeight = 576, kFps = 25, kSeconds = 10;
// Key frames sought in turn, each in another second than the one before.
constexpr int kSeekSeconds[] = {1, 5, 2, 6, 3, 7, 4, 8};
// Pictures the port plays on after a seek before the next: enough for its
// picture queue to fill again.
constexpr int kPlayOn = 25;

// The key frames' luma as libavcodec decodes them.
using Luma = std::vector<uint8_t>;

// The picture shown is that of the sought key frame or one of the next few:
// the still is filtered, so not the decoder's bytes, and pictures a second
// away from it are far less alike. Every 13th sample, so that the test costs
// the presenting thread little.
bool NearTheKeyFrame(const BYTE* pic, const Luma& key) {
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < key.size(); i += 13, ++n) {
        const double e = double(pic[i]) - key[i];
        se += e * e;
    }
    return se == 0 || 10 * std::log10(255.0 * 255.0 * double(n) / se) > 28;
}

// The display callback's side: when, after a seek, the first picture near
// the sought key frame came, and when one came stamped with its time.
struct Watch {
    std::atomic<int> shown{0};
    std::atomic<long> wantStamp{-1};
    std::atomic<const Luma*> wantPicture{nullptr};
    std::atomic<int64_t> stampAt{0}, pictureAt{0};  // steady-clock ticks, 0 not yet

    static void QL_CALL On(LONG, BYTE* pBuf, LONG, LONG w, LONG h, LONG nStamp, LONG, void* user) {
        const int64_t now = Clock::now().time_since_epoch().count();
        auto* s = static_cast<Watch*>(user);
        ++s->shown;
        const Luma* want = s->wantPicture.load();
        if (!want || size_t(w) * h != want->size())
            return;
        if (s->pictureAt.load() == 0 && NearTheKeyFrame(pBuf, *want))
            s->pictureAt = now;
        if (s->stampAt.load() == 0 && s->pictureAt.load() != 0 && nStamp == s->wantStamp.load())
            s->stampAt = now;
    }
};

// The stream in an MP4 file, written by libavformat: its index finds each
// key frame.
bool WriteMp4(const std::string& path, const H264Stream& video) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()) < 0)
        return false;
    AVStream* st = avformat_new_stream(out, nullptr);
    st->time_base = AVRational{1, kFps};
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = video.width;
    par->height = video.height;
    // The parameter sets: what comes before the first unit's picture.
    const std::vector<uint8_t>& first = video.units.front().bytes;
    size_t sets = 0;
    for (size_t i = 0; i + 4 < first.size(); ++i)
        if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0x1F) == 5) {
            sets = i > 0 && first[i - 1] == 0 ? i - 1 : i;
            break;
        }
    par->extradata = static_cast<uint8_t*>(av_mallocz(sets + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(par->extradata, first.data(), sets);
    par->extradata_size = int(sets);
    bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    for (size_t i = 0; ok && i < video.units.size(); ++i) {
        const H264AccessUnit& u = video.units[i];
        ok = av_new_packet(pkt, int(u.bytes.size())) == 0;
        if (!ok)
            break;
        std::memcpy(pkt->data, u.bytes.data(), u.bytes.size());
        pkt->pts = pkt->dts = av_rescale_q(int64_t(i), AVRational{1, kFps}, st->time_base);
        pkt->duration = av_rescale_q(1, AVRational{1, kFps}, st->time_base);
        pkt->stream_index = 0;
        if (u.key)
            pkt->flags |= AV_PKT_FLAG_KEY;
        ok = av_interleaved_write_frame(out, pkt) >= 0;
    }
    av_packet_free(&pkt);
    ok = ok && av_write_trailer(out) >= 0;
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// The peer: the MP4 file opened once, and a decoder as the library's runs.
class Peer {
public:
    explicit Peer(const std::string& path) {
        if (avformat_open_input(&m_in, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(m_in, nullptr) < 0)
            return;
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(m_ctx, m_in->streams[0]->codecpar);
        m_ctx->thread_count = 1;
        m_ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        m_ok = avcodec_open2(m_ctx, codec, nullptr) == 0;
    }
    ~Peer() {
        av_frame_free(&m_frame);
        av_packet_free(&m_pkt);
        avcodec_free_context(&m_ctx);
        avformat_close_input(&m_in);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Seeks to the key frame of second s and decodes its picture; its luma
    // goes to luma when given.
    bool SeekAndDecode(int s, Luma* luma = nullptr) {
        if (!m_ok)
            return false;
        const AVStream* st = m_in->streams[0];
        const int64_t ts = av_rescale_q(int64_t(s) * kFps, AVRational{1, kFps}, st->time_base);
        if (av_seek_frame(m_in, 0, ts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(m_ctx);
        while (av_read_frame(m_in, m_pkt) >= 0) {
            const bool sent = m_pkt->stream_index == 0 && avcodec_send_packet(m_ctx, m_pkt) == 0;
            av_packet_unref(m_pkt);
            if (sent && avcodec_receive_frame(m_ctx, m_frame) == 0) {
                const bool right = m_frame->pts == ts;
                if (luma) {
                    luma->resize(size_t(m_frame->width) * m_frame->height);
                    for (int r = 0; r < m_frame->height; ++r)
                        std::memcpy(luma->data() + size_t(r) * m_frame->width,
                                    m_frame->data[0] + size_t(r) * m_frame->linesize[0], size_t(m_frame->width));
                }
                av_frame_unref(m_frame);
                return right;
            }
        }
        return false;
    }

private:
    AVFormatContext* m_in = nullptr;
    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_pkt = av_packet_alloc();
    AVFrame* m_frame = av_frame_alloc();
    bool m_ok = false;
};

struct IndexReady {
    std::atomic<int> calls{0};
    static void QL_CALL On(LONG, void* user) { ++static_cast<IndexReady*>(user)->calls; }
};

void BM_SeekWhilePlaying(benchmark::State& state) {
    SampleRecordingParams p;
    p.width = kWidth;
    p.height = kHeight;
    p.frames = kFps * kSeconds;
    p.fps = kFps;
    p.gop = kFps;
    p.bitRate = int(state.range(0));
    p.audio = false;
    const SampleRecording rec = SampleRecording::MakeFd(p);
    TempDir dir;
    const std::string fd = dir.Write("camera.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    const std::string mp4 = dir.File("camera.mp4");
    if (!WriteMp4(mp4, rec.video))
        return state.SkipWithError("the MP4 file could not be written");
    Peer peer(mp4);
    std::vector<Luma> keyLuma(kSeconds);
    for (int s : kSeekSeconds)
        if (!peer.SeekAndDecode(s, &keyLuma[size_t(s)]))
            return state.SkipWithError("libavformat could not seek");

    IndexReady ready;
    Watch watch;
    if (QL_PLAY_SetFileRefCallBack(kPort, &IndexReady::On, &ready) != 1 || QL_PLAY_OpenFile(kPort, fd.c_str()) != 1 ||
        !WaitUntil([&] { return ready.calls.load() == 1; }) ||
        QL_PLAY_SetDisplayCallBack(kPort, &Watch::On, &watch) != 1 || QL_PLAY_Play(kPort, nullptr) != 1 ||
        !WaitUntil([&] { return watch.shown.load() >= kPlayOn; }))
        return state.SkipWithError("the port did not play");

    bool ok = true;
    size_t turn = 0, peerTurn = 0;
    std::vector<double> pictureMs;
    auto ours = [&]() -> double {
        const int s = kSeekSeconds[turn++ % std::size(kSeekSeconds)];
        const int from = watch.shown.load();
        ok &= WaitUntil([&] { return watch.shown.load() >= from + kPlayOn; });
        watch.wantPicture = nullptr;
        watch.stampAt = 0;
        watch.pictureAt = 0;
        watch.wantStamp = long(s) * 1000;
        watch.wantPicture = &keyLuma[size_t(s)];
        const int64_t start = Clock::now().time_since_epoch().count();
        ok &= QL_PLAY_SetPlayedTimeEx(kPort, DWORD(s) * 1000) == 1;
        ok &= WaitUntil([&] { return watch.stampAt.load() != 0; }, std::chrono::seconds(2));
        const double tick = double(Clock::period::num) / Clock::period::den;
        pictureMs.push_back(double(watch.pictureAt.load() - start) * tick * 1000);
        return double(watch.stampAt.load() - start) * tick;
    };
    auto theirs = [&] { ok &= peer.SeekAndDecode(kSeekSeconds[peerTurn++ % std::size(kSeekSeconds)]); };
    const auto rounds = bench::AlternateRounds(state, ours, theirs);
    QL_PLAY_Stop(kPort);
    QL_PLAY_SetDisplayCallBack(kPort, nullptr, nullptr);
    QL_PLAY_SetFileRefCallBack(kPort, nullptr, nullptr);
    QL_PLAY_CloseFile(kPort);
    if (!ok)
        return state.SkipWithError("a seek did not reach its picture and time");
    pictureMs.erase(pictureMs.begin());  // the warm-up's
    state.counters["ours_ms"] = rounds.Seconds(0) * 1000;
    state.counters["picture_ms"] = bench::Median(pictureMs);
    state.counters["peer_ms"] = rounds.Seconds(1) * 1000;
    state.counters["over_peer"] = rounds.Ratio(0, 1);
}

}  // namespace

BENCHMARK(BM_SeekWhilePlaying)
    ->Name("seek_while_playing")
    ->Arg(2000000)
    ->Arg(500000)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
