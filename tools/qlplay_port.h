#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "qlplayer.h"

constexpr LONG kPort = 1;
// The message the library posts to the window at the end of the file.
constexpr UINT kFileEndMsg = 0x0400 + 1;

// The bytes of the recording per picture, from the frames demultiplexed:
// over the whole groups from the first key frame seen to the last, or over
// every frame while only one key frame came (a key frame outweighs the
// pictures after it).
class BytesPerPicture {
public:
    void Add(bool picture, bool key, uint64_t bytes);
    // Two key frames came: a whole group was seen.
    bool Whole() const;
    // 0 before two pictures.
    double Get() const;

private:
    struct Sums {
        uint64_t bytes = 0;
        uint64_t pictures = 0;
    };
    mutable std::mutex m_lock;
    Sums m_all, m_first, m_last;
    unsigned m_keys = 0;
};

// What the port told through its callbacks, from the library's threads.
struct PortReports {
    std::atomic<bool> fileEnd{false};
    std::atomic<bool> indexReady{false};
    // What the port demultiplexed: video frames (and the codec of the last)
    // and sound frames, to tell why nothing played; every frame's bytes and
    // the pictures' rate, to place a time in a file without an index.
    std::atomic<unsigned> videoFrames{0}, soundFrames{0};
    std::atomic<int> videoCodec{0};
    std::atomic<int> pictureRate{0};
    BytesPerPicture bytesPerPicture;
    // How often the decoder asked for a key.
    std::atomic<int> keyAsks{0};
    // Set before the port plays: the key given with -k, the file's size.
    std::string key;
    long long fileBytes = 0;
};
extern PortReports g_reports;

// The callbacks that fill g_reports.
void QL_CALL OnFileEnd(LONG, void*);
void QL_CALL OnIndexReady(LONG, void*);
void QL_CALL OnKeyNeeded(LONG port, LONG, void*);
void QL_CALL OnDemuxed(LONG, BYTE*, LONG nSize, DemuxFrameInfo* info, void*, void*);

// Key frames in the file's index.
DWORD KeyFrameCount();

// A length is known from the index, or from the file's head and tail when
// its format has an index (which is then being built).
bool LengthKnown();

// What the decoder's asks for a key say, or empty while it has not asked
// (or asked once and took the key given).
std::string KeyTrouble(const char* path);

// Why nothing of path played, after the port played it to its end.
std::string WhyNothingPlayed(const char* path);
