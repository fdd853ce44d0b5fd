// Splitting a recording into frames: the FD stream parser over a D1 H.264
// recording, fed in 64 KiB blocks as the play thread reads, beside
// libavformat's program-stream demuxer over the same pictures in a program
// stream, and beside a plain memcpy of the FD bytes. Counters: ours over
// each peer (below 1: ahead).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "format_list.h"
#include "format_type.h"
#include "peer_timing.h"
#include "stream_demuxer.h"
#include "support/ps_stream_writer.h"
#include "support/sample_recording.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

struct Inputs {
    std::vector<uint8_t> fd;
    std::vector<uint8_t> ps;
    size_t pictures = 0;
};

const Inputs& TheInputs() {
    static const Inputs in = [] {
        SampleRecordingParams p;
        p.width = 704;
        p.height = 576;
        p.frames = 250;
        p.audio = false;
        SampleRecording rec = SampleRecording::MakeFd(p);
        PsStreamWriter ps;
        uint64_t pts = 0;
        for (const auto& unit : rec.video.units) {
            ps.VideoFrame(unit.bytes, unit.key, pts);
            pts += 90000 / 25;
        }
        return Inputs{rec.bytes, ps.Bytes(), rec.video.units.size()};
    }();
    return in;
}

// Frames the FD parser hands on from the whole recording.
size_t ParseFd(const std::vector<uint8_t>& bytes) {
    StreamDemuxer d(ContainerFormats(), STREAM_FD);
    size_t frames = 0;
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
        d.InputData(bytes.data() + at, int(std::min(kBlock, bytes.size() - at)));
        while (d.GetNextFrame())
            ++frames;
    }
    return frames;
}

struct Memory {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
    static int Read(void* opaque, uint8_t* buf, int size) {
        auto* m = static_cast<Memory*>(opaque);
        const size_t n = std::min(size_t(size), m->bytes->size() - m->at);
        if (n == 0)
            return AVERROR_EOF;
        std::memcpy(buf, m->bytes->data() + m->at, n);
        m->at += n;
        return int(n);
    }
};

// Packets libavformat's "mpeg" demuxer reads from the program stream.
size_t ParsePs(const std::vector<uint8_t>& bytes) {
    Memory mem{&bytes};
    auto* ioBuf = static_cast<uint8_t*>(av_malloc(kBlock));
    AVIOContext* io = avio_alloc_context(ioBuf, int(kBlock), 0, &mem, &Memory::Read, nullptr, nullptr);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = io;
    size_t packets = 0;
    if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpeg"), nullptr) == 0) {
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            ++packets;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
    } else {
        avformat_free_context(fmt);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return packets;
}

void BM_FdParsing(benchmark::State& state) {
    const Inputs& in = TheInputs();
    std::vector<uint8_t> copy(in.fd.size());
    size_t frames = 0, psPackets = 0;
    const auto rounds = bench::AlternateRounds(
        state, [&] { benchmark::DoNotOptimize(frames = ParseFd(in.fd)); },
        [&] { benchmark::DoNotOptimize(psPackets = ParsePs(in.ps)); },
        [&] {
            std::memcpy(copy.data(), in.fd.data(), in.fd.size());
            benchmark::ClobberMemory();
        });
    state.counters["frames"] = double(frames);
    state.counters["ps_packets"] = double(psPackets);
    state.counters["over_libavformat_ps"] = rounds.Ratio(0, 1);
    state.counters["over_memcpy"] = rounds.Ratio(0, 2);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.fd.size()));
}

}  // namespace

BENCHMARK(BM_FdParsing)->Name("fd_parsing")->UseManualTime()->Unit(benchmark::kMicrosecond);
