#include "svac_video_decoder.h"

std::unique_ptr<SvacVideoDecoder> MakeSvacVideoDecoder() { return nullptr; }
