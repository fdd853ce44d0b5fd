/*
 * Picks a step from the mode and the picture size, then runs it on the caller's contiguous 4:2:0
 * picture. Blending changes the luma in place, while filtering goes through the work buffer and is
 * copied back. The sizes StepFor accepts also bound what the buffer has to hold.
 */
#include "still_filter.h"

#include <cstring>
#include <new>

#include "still_processing.h"

namespace {

// The sizes of full and half-width PAL and NTSC pictures.
bool IsBroadcastSize(int w, int h) { return (w == 704 || w == 352) && (h == 576 || h == 480); }

bool IsVgaSize(int w, int h) { return w == 640 && h == 480; }

}  // namespace

StillFilter::Step StillFilter::StepFor(int nPostMode, int nWidth, int nHeight) {
    switch (nPostMode) {
    case 0:
        return IsBroadcastSize(nWidth, nHeight) ? Step::kFilter : Step::kNone;
    case 1:
    case 3:
        return IsBroadcastSize(nWidth, nHeight) ? Step::kBlend : Step::kNone;
    case 4:
        return IsVgaSize(nWidth, nHeight) ? Step::kFilter : Step::kNone;
    case 5:
        return IsVgaSize(nWidth, nHeight) ? Step::kBlend : Step::kNone;
    default:
        return Step::kNone;
    }
}

BYTE* StillFilter::Process(BYTE* pPic, int nWidth, int nHeight, int nPostMode) {
    if (!pPic)
        return pPic;
    const Step step = StepFor(nPostMode, nWidth, nHeight);
    if (step == Step::kBlend) {
        deinterlace_blend(pPic, nWidth, nHeight);
        return pPic;
    }
    if (step != Step::kFilter)
        return pPic;
    const size_t size = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 3 / 2;
    if (m_workSize < size) {
        m_work.reset(new (std::nothrow) BYTE[size]);
        // The size follows the allocation: after a failure it is 0, so the next picture to filter
        // tries again.
        m_workSize = m_work ? size : 0;
        if (!m_work)
            return pPic;
    }
    filter_still(pPic, m_work.get(), nWidth, nHeight);
    std::memcpy(pPic, m_work.get(), size);
    // The buffer stays owned by this object, and the next filtered picture overwrites or replaces
    // it.
    return m_work.get();
}
