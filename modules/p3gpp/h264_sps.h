#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the displayed picture size, the timing and what slice headers need
// from an H.264 sequence parameter set. Every read is bounded by the bytes given (the shared bit reader fails at
// their end): a cut or hostile unit fails, it is never read past.
namespace h264 {

// One unit of an Annex B byte stream: after its start code, up to the next.
struct NalUnit {
    const uint8_t* data;  // the header byte first
    size_t size;
    int Type() const { return data[0] & 0x1F; }
};
std::vector<NalUnit> SplitAnnexB(const uint8_t* p, size_t n);

// What the writer takes from a sequence parameter set.
struct SpsInfo {
    int width = 0;  // displayed
    int height = 0;
    // The timing of its video usability information: a frame lasts
    // 2 * unitsInTick / timeScale seconds. 0 when it gives none.
    uint32_t unitsInTick = 0;
    uint32_t timeScale = 0;
    // The most frames that precede any frame in decoding order and follow
    // it in display order (bitstream restriction); -1 when not given.
    int reorderFrames = -1;

    // What the picture order count of a slice is derived with.
    uint32_t id = 0;
    uint32_t profile = 0;
    bool separatePlanes = false;
    int frameNumBits = 4;
    uint32_t pocType = 0;
    int pocLsbBits = 4;  // type 0
    bool frameMbsOnly = true;
};

// The sequence parameter set whose payload (the header byte first) is
// given; false when it is not one or its size cannot be read (timing and
// reordering that cannot be read are left unknown).
bool ParseSps(const uint8_t* unit, size_t n, SpsInfo* pInfo);
bool ParseSpsSize(const uint8_t* unit, size_t n, int* pWidth, int* pHeight);

// The first sequence parameter set in a byte stream.
bool FindSps(const uint8_t* p, size_t n, SpsInfo* pInfo);
bool FindSpsSize(const uint8_t* p, size_t n, int* pWidth, int* pHeight);

}  // namespace h264
