#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qlplayer.h"

// The snapshot files: 24-bit bottom-up BMP and baseline JPEG, from one
// planar 4:2:0 picture (Y, then U at W x H, then V at W x H x 5/4). Names are
// host paths; an existing file is replaced, and a file that could not be
// written whole is removed.
namespace snapshot {

// Bytes of a W x H picture, or 0 for a size the writers refuse: a side that
// is not positive, or 3-byte pixels of twice the picture (the BMP writer may
// double it) beyond a signed 32-bit count.
size_t PictureBytes(int64_t nWidth, int64_t nHeight);

// The size a BMP of a W x H picture has: one field of a full picture
// (640..720 x 240..288) doubles its height, a half-width picture
// (320..352 x 480..576) its width.
void BmpSize(int nWidth, int nHeight, int* pWidth, int* pHeight);

// 1 written, 0 not (the file cannot be created or written, or the size is
// refused). pPic holds PictureBytes(W, H) bytes.
int WriteBmp(const BYTE* pPic, int nWidth, int nHeight, const char* sFileName);

// 1 written; 0 when the picture cannot be converted; -1 when the encoder
// reports an error or the file cannot be created or written. Quality 0..100.
int WriteJpeg(const BYTE* pPic, int nWidth, int nHeight, int nQuality, const char* sFileName);

// The extension of a name: from the last '.' after the last separator ('/'
// or '\'), empty without one.
const char* Extension(const char* sFileName);
// True when the name's extension is exactly ".jpg".
bool IsJpegName(const char* sFileName);
// The name of the base-layer file: "_base" before the extension, or at the
// end without one.
std::string BaseLayerName(const char* sFileName);

}  // namespace snapshot
