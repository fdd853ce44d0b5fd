/*
 * Returns a new SvacDecoder behind the interface; the caller owns it.
 */
#include "svac_video_decoder.h"

#include "svac_decoder.h"

std::unique_ptr<SvacVideoDecoder> MakeSvacVideoDecoder() { return std::make_unique<SvacDecoder>(); }
