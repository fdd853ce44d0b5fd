// Snapshots of decoded camera pictures through the exports, as a host takes
// them: a port plays a camera recording (2 Mb/s at 704 x 576, 6 Mb/s at
// 1920 x 1080) paused at its first picture, which the display callback hands
// over. Each row times ours beside its peer in alternating rounds and prints
// medians:
//   jpeg   QL_PLAY_ConvertToJpgFile of that picture at quality 50, against
//          libjpeg-turbo's tjCompress2 compressing the RGB pixels of the
//          same file at the same quality into memory (its handle made once,
//          its buffer big enough), and the same with its file written;
//   catch  QL_PLAY_CatchPic of the paused port to a ".jpg" name (quality
//          50), against the same peers;
//   bmp    QL_PLAY_ConvertToBmpFile, against libswscale converting the
//          picture to bottom-up 24-bit rows, and that plus the write of a
//          file of the same size.
// Files go to the same names round after round, the peers' written as the
// writers write theirs (over the old file, then cut to length). Counters:
// ours_ms, peer_ms, peer_write_ms, over_peer and over_peer_write (below 1:
// ahead).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "peer_timing.h"
#include "qlplayer.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"

namespace {

constexpr int kQuality = 50;
constexpr int kPort = 1;

// The first picture of a camera recording as the port shows it, and the
// port paused on it.
struct ShownPicture {
    std::mutex mutex;
    std::vector<BYTE> bytes;
    std::atomic<int> count{0};
    static void QL_CALL On(LONG, BYTE* pBuf, LONG, LONG w, LONG h, LONG, LONG, void* user) {
        auto* s = static_cast<ShownPicture*>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->bytes.assign(pBuf, pBuf + size_t(w) * h * 3 / 2);
        ++s->count;
    }
};

class PausedPort {
public:
    PausedPort(const TempDir& dir, int w, int h) {
        SampleRecordingParams p;
        p.width = w;
        p.height = h;
        p.frames = 5;
        p.audio = false;
        p.bitRate = w * h >= 1280 * 720 ? 6000000 : 2000000;
        const SampleRecording rec = SampleRecording::MakeFd(p);
        const std::string path = dir.Write("camera.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
        if (QL_PLAY_OpenFile(kPort, path.c_str()) != 1 ||
            QL_PLAY_SetDisplayCallBack(kPort, &ShownPicture::On, &m_shown) != 1 || QL_PLAY_Pause(kPort, 1) != 1 ||
            QL_PLAY_Play(kPort, nullptr) != 1)
            return;
        const auto end = bench::Clock::now() + std::chrono::seconds(10);
        while (m_shown.count.load() == 0 && bench::Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lock(m_shown.mutex);
        m_picture = m_shown.bytes;
    }
    ~PausedPort() {
        QL_PLAY_Stop(kPort);
        QL_PLAY_CloseFile(kPort);
    }
    // Empty when the port showed nothing.
    const std::vector<BYTE>& Picture() const { return m_picture; }

private:
    ShownPicture m_shown;
    std::vector<BYTE> m_picture;
};

// The RGB pixels whose JPEG file the writer makes: its conversion, restated.
std::vector<BYTE> RgbOf(const std::vector<BYTE>& pic, int w, int h) {
    std::vector<BYTE> rgb(size_t(w) * h * 3);
    const BYTE* y = pic.data();
    const BYTE* u = y + size_t(w) * h;
    const BYTE* v = u + size_t(w / 2) * (h / 2);
    auto clamp = [](int x) { return BYTE(x < 0 ? 0 : x > 255 ? 255 : x); };
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const int l = (y[size_t(r) * w + x] - 16) * 9535;
            const int cu = u[size_t(r / 2) * (w / 2) + x / 2] - 128, cv = v[size_t(r / 2) * (w / 2) + x / 2] - 128;
            BYTE* px = &rgb[(size_t(r) * w + x) * 3];
            px[0] = clamp((l + cv * 13074) >> 13);
            px[1] = clamp((l - cu * 3203 - cv * 6660) >> 13);
            px[2] = clamp((l + cu * 16531) >> 13);
        }
    return rgb;
}

// Two pieces written over the file at path, which is then cut to them.
bool WriteFile(const std::string& path, const void* a, size_t aSize, const void* b, size_t bSize) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, a, aSize) == ssize_t(aSize) && ::write(fd, b, bSize) == ssize_t(bSize) &&
              ::ftruncate(fd, off_t(aSize + bSize)) == 0;
    return ::close(fd) == 0 && ok;
}

// tjCompress2 of RGB pixels at the snapshot's quality and sampling.
class TurboJpeg {
public:
    TurboJpeg(const std::vector<BYTE>& rgb, int w, int h)
        : m_rgb(rgb), m_w(w), m_h(h), m_handle(tjInitCompress()), m_capacity(tjBufSize(w, h, TJSAMP_420)),
          m_out(tjAlloc(int(m_capacity))) {}
    ~TurboJpeg() {
        tjFree(m_out);
        tjDestroy(m_handle);
    }
    bool Compress() {
        m_size = m_capacity;
        return tjCompress2(m_handle, m_rgb.data(), m_w, 0, m_h, TJPF_RGB, &m_out, &m_size, TJSAMP_420, kQuality,
                           TJFLAG_NOREALLOC) == 0;
    }
    bool CompressAndWrite(const std::string& path) { return Compress() && WriteFile(path, m_out, m_size, "", 0); }

private:
    const std::vector<BYTE>& m_rgb;
    int m_w, m_h;
    tjhandle m_handle;
    unsigned long m_capacity;
    unsigned char* m_out;
    unsigned long m_size = 0;
};

void Report(benchmark::State& state, const bench::Alternation<3>& rounds, bool ok) {
    if (!ok) {
        state.SkipWithError("a snapshot or its peer failed");
        return;
    }
    state.counters["ours_ms"] = rounds.Seconds(0) * 1000;
    state.counters["peer_ms"] = rounds.Seconds(1) * 1000;
    state.counters["peer_write_ms"] = rounds.Seconds(2) * 1000;
    state.counters["over_peer"] = rounds.Ratio(0, 1);
    state.counters["over_peer_write"] = rounds.Ratio(0, 2);
}

// A benchmark's picture: a paused port, in a folder of its own for the
// files, and the picture it shows.
struct Shown {
    Shown(int w, int h) : port(dir, w, h), pic(port.Picture()) {}
    TempDir dir;
    PausedPort port;
    std::vector<BYTE> pic;
};

// range(2): 0 ConvertToJpgFile, 1 CatchPic.
void BM_Jpeg(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool catchPic = state.range(2) != 0;
    Shown shown(w, h);
    std::vector<BYTE>& pic = shown.pic;
    if (pic.empty())
        return state.SkipWithError("the port showed no picture");
    const TempDir& dir = shown.dir;
    const std::vector<BYTE> rgb = RgbOf(pic, w, h);
    TurboJpeg peer(rgb, w, h);
    const std::string ours = dir.File("ours.jpg"), theirs = dir.File("peer.jpg");
    bool ok = true;
    const auto rounds = bench::AlternateRounds(
        state,
        [&] {
            ok &= (catchPic
                       ? QL_PLAY_CatchPic(kPort, ours.c_str())
                       : QL_PLAY_ConvertToJpgFile(pic.data(), LONG(pic.size()), w, h, kQuality, ours.c_str())) == 1;
        },
        [&] { ok &= peer.Compress(); }, [&] { ok &= peer.CompressAndWrite(theirs); });
    Report(state, rounds, ok);
}

void BM_Bmp(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Shown shown(w, h);
    std::vector<BYTE>& pic = shown.pic;
    if (pic.empty())
        return state.SkipWithError("the port showed no picture");
    const TempDir& dir = shown.dir;
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr,
                                     nullptr);
    const int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> rows(size_t(row) * h);
    const std::vector<uint8_t> header(54, 0);
    const std::string ours = dir.File("ours.bmp"), theirs = dir.File("peer.bmp");
    auto convert = [&] {
        const uint8_t* src[3] = {pic.data(), pic.data() + size_t(w) * h, pic.data() + size_t(w) * h * 5 / 4};
        const int srcStride[3] = {w, w / 2, w / 2};
        uint8_t* dst[1] = {rows.data() + size_t(row) * (h - 1)};
        const int dstStride[1] = {-row};
        sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    };
    bool ok = sws != nullptr;
    const auto rounds = bench::AlternateRounds(
        state, [&] { ok &= QL_PLAY_ConvertToBmpFile(pic.data(), LONG(pic.size()), w, h, 0, ours.c_str()) == 1; },
        convert,
        [&] {
            convert();
            ok &= WriteFile(theirs, header.data(), header.size(), rows.data(), rows.size());
        });
    sws_freeContext(sws);
    Report(state, rounds, ok);
}

}  // namespace

BENCHMARK(BM_Jpeg)
    ->Name("jpeg")
    ->Args({704, 576, 0})
    ->Args({1920, 1080, 0})
    ->Args({704, 576, 1})
    ->Args({1920, 1080, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp)->Name("bmp")->Args({704, 576})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMillisecond);
