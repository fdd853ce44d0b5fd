#pragma once

// What the host_* benchmarks share: counting the pictures each port shows,
// and the peer, one libavcodec H.264 decoder per port (medians and
// alternating rounds come from peer_timing.h).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "peer_timing.h"
#include "qlplayer.h"

namespace bench {

// Pictures shown per port, counted by either callback.
inline std::atomic<int> g_shown[QL_PORT_COUNT];

inline void QL_CALL OnDisplay(LONG nPort, BYTE*, LONG, LONG, LONG, LONG, LONG, void*) { ++g_shown[nPort]; }
inline void QL_CALL OnDecoded(LONG nPort, BYTE*, LONG, DecFrameInfo*, LONG, void*) { ++g_shown[nPort]; }

inline bool WaitShown(int port, int count, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (g_shown[port].load() < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// One libavcodec H.264 decoder per port, single-threaded, each fed the first
// `count` coded pictures (bytesOf(i) gives picture i's bytes), holding its
// reference pictures afterwards.
struct PeerDecoders {
    template <typename BytesOf>
    PeerDecoders(int n, size_t count, BytesOf bytesOf) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        for (int i = 0; i < n; ++i) {
            AVCodecContext* c = avcodec_alloc_context3(codec);
            c->thread_count = 1;
            avcodec_open2(c, codec, nullptr);
            ctx.push_back(c);
        }
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        for (AVCodecContext* c : ctx)
            for (size_t u = 0; u < count; ++u) {
                const std::vector<uint8_t>& bytes = bytesOf(u);
                av_new_packet(pkt, int(bytes.size()));
                std::copy(bytes.begin(), bytes.end(), pkt->data);
                avcodec_send_packet(c, pkt);
                av_packet_unref(pkt);
                while (avcodec_receive_frame(c, frame) == 0)
                    av_frame_unref(frame);
            }
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
    ~PeerDecoders() {
        for (AVCodecContext*& c : ctx)
            avcodec_free_context(&c);
    }
    PeerDecoders(const PeerDecoders&) = delete;
    PeerDecoders& operator=(const PeerDecoders&) = delete;
    std::vector<AVCodecContext*> ctx;
};

}  // namespace bench
