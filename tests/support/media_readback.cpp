/*
 * Copies what libavformat reports about a file, stream parameters and packets with their bytes,
 * into plain vectors, so the queries afterwards need neither the file nor the library. Those
 * queries filter the packets by stream index and work on the copies alone. Apart from that, a
 * splitter cuts one H.264 access unit at its start codes or length prefixes and gives the units
 * without either.
 */
#include "support/media_readback.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>

bool MediaReadBack::Read(const std::string& path, MediaReadBack* out) {
    AVFormatContext* ic = nullptr;
    // A failed open frees the context itself and leaves *out as the caller had it.
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return false;
    *out = MediaReadBack{};
    out->format = ic->iformat->name;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        const AVCodecParameters* p = st->codecpar;
        Stream s;
        s.type = p->codec_type;
        s.codecId = p->codec_id;
        s.tag = p->codec_tag;
        s.width = p->width;
        s.height = p->height;
        s.channels = p->ch_layout.nb_channels;
        s.sampleRate = p->sample_rate;
        s.bitsPerSample = p->bits_per_coded_sample;
        s.timeBaseNum = st->time_base.num;
        s.timeBaseDen = st->time_base.den;
        s.frames = st->nb_frames;
        out->streams.push_back(s);
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        // The bytes are copied because the unref below gives up the packet's buffer.
        out->packets.push_back({pkt->stream_index,
                                (pkt->flags & AV_PKT_FLAG_KEY) != 0,
                                pkt->pts,
                                {pkt->data, pkt->data + pkt->size},
                                pkt->duration,
                                pkt->dts});
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return true;
}

// The pointers lead into packets, so they hold only while that vector is neither changed nor
// destroyed.
std::vector<const MediaReadBack::Packet*> MediaReadBack::Of(int stream) const {
    std::vector<const Packet*> v;
    for (const Packet& p : packets) {
        if (p.stream == stream)
            v.push_back(&p);
    }
    return v;
}

double MediaReadBack::Seconds(int stream) const {
    if (stream < 0 || size_t(stream) >= streams.size())
        return 0;
    // With B-frames the times don't rise in file order, so the smallest start and largest end are
    // sought. At time base 1/25, pts 0, 2, 1 of duration 1 give 0 to 3, or 0.12 s.
    int64_t first = INT64_MAX, end = INT64_MIN;
    for (const Packet& p : packets) {
        if (p.stream != stream)
            continue;
        first = std::min(first, p.pts);
        end = std::max(end, p.pts + p.duration);
    }
    // No packet matched: both still have their starting extremes.
    if (first > end)
        return 0;
    return double(end - first) * streams[size_t(stream)].timeBaseNum / streams[size_t(stream)].timeBaseDen;
}

std::vector<uint8_t> MediaReadBack::Joined(int stream) const {
    std::vector<uint8_t> out;
    for (const Packet& p : packets) {
        if (p.stream == stream)
            out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    }
    return out;
}

std::vector<std::vector<uint8_t>> H264Units(const std::vector<uint8_t>& au, bool lengthPrefixed) {
    std::vector<std::vector<uint8_t>> units;
    const size_t n = au.size();
    if (lengthPrefixed) {
        for (size_t i = 0; i + 4 <= n;) {
            const size_t len = size_t(au[i]) << 24 | size_t(au[i + 1]) << 16 | size_t(au[i + 2]) << 8 | au[i + 3];
            // The loop condition keeps n - i - 4 from wrapping. A length past the end stops the
            // split and keeps the units found so far.
            if (len > n - i - 4)
                break;
            units.emplace_back(au.begin() + long(i + 4), au.begin() + long(i + 4 + len));
            i += 4 + len;
        }
        return units;
    }
    size_t start = SIZE_MAX;
    for (size_t i = 0; i + 3 <= n; ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            if (start != SIZE_MAX) {
                // Zeros before a start code are its longer form or filling, not the unit's: in 67
                // 42 00 00 00 01 the match is at offset 3 and end steps back to 2.
                size_t end = i;
                while (end > start && au[end - 1] == 0)
                    --end;
                units.emplace_back(au.begin() + long(start), au.begin() + long(end));
            }
            start = i + 3;
            i += 2;
        }
    }
    if (start != SIZE_MAX && start < n)
        units.emplace_back(au.begin() + long(start), au.end());
    return units;
}
