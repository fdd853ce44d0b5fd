#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "p3gpp/h264_sps.h"

// The display order of H.264 frames given in decoding order: each frame's
// picture order count, from its slice headers and the parameter sets the
// stream carried so far. Reads are bounded as the parameter-set reader's.
namespace h264 {

struct FrameOrder {
    // Smaller is shown first, among the frames from one IDR picture to the
    // next (where the counts start again).
    int64_t poc = 0;
    bool idr = false;
    bool reference = false;  // another frame may be predicted from it
    bool intra = false;      // only intra slices
    bool sps = false;        // it carries a sequence parameter set
};

class OrderCounter {
public:
    OrderCounter();
    ~OrderCounter();
    OrderCounter(const OrderCounter&) = delete;
    OrderCounter& operator=(const OrderCounter&) = delete;

    // One frame (Annex B, one access unit), in decoding order: its
    // parameter sets are kept for it and the frames after it. False when it
    // holds no slice whose parameter sets are known: it has no place then.
    // A frame of two fields takes the place of its first.
    bool Frame(const uint8_t* p, size_t n, FrameOrder* pOut);
    // The sequence parameter set the last placed frame used; null before.
    const SpsInfo* CurrentSps() const;

private:
    struct Pps {
        bool known = false;
        uint32_t spsId = 0;
        bool bottomFieldPoc = false;
    };
    struct Slice;
    bool ReadPps(const uint8_t* unit, size_t n);
    bool ReadSlice(const uint8_t* unit, size_t n, Slice* pSlice) const;
    // The count of the picture that begins with the slice; advances the
    // counting state.
    int64_t Count(const Slice& s);

    std::unique_ptr<SpsInfo> m_sps[32];
    Pps m_pps[256];
    const SpsInfo* m_current = nullptr;
    // Counting state of the previous pictures.
    int64_t m_prevPocMsb = 0;
    int64_t m_prevPocLsb = 0;
    int64_t m_prevFrameNumOffset = 0;
    int64_t m_prevFrameNum = 0;
};

}  // namespace h264
