#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame_info.h"
#include "stream_parser.h"

// A format's parser over an assembly buffer of its own.
template <typename P>
struct Parser {
    std::unique_ptr<BYTE[]> buf{new BYTE[StreamParser::kBufSize]};
    P p{buf.get()};
    std::vector<struct TakenFrame> Feed(const std::vector<uint8_t>& s);
};

// Packed times are local times: tests that compare them run in UTC.
inline void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// A frame as it was when taken: the record and copies of its bytes.
struct TakenFrame {
    FrameInfo info;
    std::vector<uint8_t> frame;  // nFrameLen bytes from pFrame
    std::vector<uint8_t> data;   // nDataLen bytes from pData
};

// Each block is its own heap copy of exactly its size, freed once the
// frames of its call are taken, so reading outside it or keeping pointers
// into it shows under AddressSanitizer.
template <typename Sink>
int FeedBlock(Sink& sink, std::span<const uint8_t> block, std::vector<TakenFrame>* out) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[block.size() ? block.size() : 1]);
    if (!block.empty())
        std::memcpy(copy.get(), block.data(), block.size());
    int r = sink.InputData(copy.get(), static_cast<int>(block.size()));
    while (FrameInfo* f = sink.GetNextFrame()) {
        TakenFrame t{*f, {}, {}};
        if (f->pFrame)
            t.frame.assign(f->pFrame, f->pFrame + f->nFrameLen);
        if (f->pData)
            t.data.assign(f->pData, f->pData + f->nDataLen);
        out->push_back(std::move(t));
    }
    return r;
}

// Feeds the bytes cut at the given offsets (ascending).
template <typename Sink>
std::vector<TakenFrame> FeedCut(Sink& sink, std::span<const uint8_t> bytes, const std::vector<size_t>& cuts) {
    std::vector<TakenFrame> out;
    size_t from = 0;
    for (size_t cut : cuts) {
        if (cut > from && cut < bytes.size()) {
            FeedBlock(sink, bytes.subspan(from, cut - from), &out);
            from = cut;
        }
    }
    if (from < bytes.size())
        FeedBlock(sink, bytes.subspan(from), &out);
    return out;
}

// Feeds the bytes in blocks of one size (the last one shorter).
template <typename Sink>
std::vector<TakenFrame> FeedInBlocks(Sink& sink, std::span<const uint8_t> bytes, size_t blockSize) {
    std::vector<TakenFrame> out;
    for (size_t from = 0; from < bytes.size(); from += blockSize)
        FeedBlock(sink, bytes.subspan(from, std::min(blockSize, bytes.size() - from)), &out);
    return out;
}

// One letter per frame: I, P, A (audio), G (motion grid), D (other data),
// followed by ! when the frame is invalid; separated by spaces.
inline std::string Summary(const std::vector<TakenFrame>& frames) {
    std::string s;
    for (const TakenFrame& t : frames) {
        if (!s.empty())
            s += ' ';
        const FrameInfo& f = t.info;
        if (f.nType == kFrameVideo)
            s += f.nSubType == kVideoI ? 'I' : 'P';
        else if (f.nType == kFrameAudio)
            s += 'A';
        else
            s += f.nSubType == kDataMotionGrid ? 'G' : 'D';
        if (f.nDataLen == 0)
            s += '!';
    }
    return s;
}

template <typename P>
std::vector<TakenFrame> Parser<P>::Feed(const std::vector<uint8_t>& s) {
    return FeedInBlocks(p, s, s.size());
}

// Stands for the parser of a format whose bytes a test only detects; its
// maker keeps what detection read from the stream's headers.
class NullParser : public StreamParser {
public:
    using StreamParser::StreamParser;
    bool IsSync(uint32_t) const override { return false; }
};

inline FrameInfo g_detected;

inline std::unique_ptr<StreamParser> MakeNull(BYTE* buffer, uint32_t capacity, const FrameInfo& detected) {
    g_detected = detected;
    return std::make_unique<NullParser>(buffer, capacity);
}
