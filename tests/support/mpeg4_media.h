#pragma once

#include "support/media_factory.h"

// MPEG-4 part 2 video made at test time with libavcodec's own mpeg4
// encoder: each unit is one coded picture, a key unit starting with the
// sequence headers (VOS, VO, VOL) before its I-VOP.
using Mpeg4Stream = H264Stream;

// Simple profile, no B-frames, a key frame every gop pictures, the test
// scene of MediaFactory::TestPicture. Width and height must be even.
// qscale: the fixed quantiser (2 gives pictures close to the source).
// Throws std::runtime_error when the encoder is unavailable or fails.
Mpeg4Stream EncodeMpeg4(int width, int height, int frames, int gop = 25, int qscale = 2);
