/*
 * Returns a new XvidDecoder behind the interface; the caller owns it.
 */
#include "mpeg4_video_decoder.h"

#include "xvid_decoder.h"

std::unique_ptr<Mpeg4VideoDecoder> MakeMpeg4VideoDecoder() { return std::make_unique<XvidDecoder>(); }
