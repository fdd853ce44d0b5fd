#pragma once

#include <cstddef>
#include <memory>

#include "qlplayer.h"

// The first step of a still picture's post-processing, chosen by the
// post-processing mode of the stream's last I-frame and the picture size:
// the still filter through a work buffer, the field blender in place, or
// nothing. The work buffer is made on first use and keeps the largest size
// it was made for.
class StillFilter {
public:
    // The picture to show: pPic (worked in place or left alone) or the work
    // buffer, which then also holds a copy of the filtered picture in pPic.
    // A size that cannot be worked on, or a work buffer that cannot be had,
    // leaves pPic as it is.
    BYTE* Process(BYTE* pPic, int nWidth, int nHeight, int nPostMode);

    enum class Step { kNone, kFilter, kBlend };
    static Step StepFor(int nPostMode, int nWidth, int nHeight);

private:
    std::unique_ptr<BYTE[]> m_work;
    size_t m_workSize = 0;
};
