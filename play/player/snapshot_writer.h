#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A snapshot file made in memory, and the permissions it is created with.
struct FileImage {
    std::unique_ptr<BYTE[]> bytes;
    size_t size = 0;
    mode_t mode = 0644;
};

// The two writers' files, made but not written: 1 made, else what the
// writer returns for a picture it cannot make.
int MakeBmp(const BYTE* pPic, int nWidth, int nHeight, FileImage* pOut);
int MakeJpeg(const BYTE* pPic, int nWidth, int nHeight, int nQuality, FileImage* pOut);

// Writes a made file under a host name: an existing file is written over
// and cut to the new length (not emptied first: a file the file system sees
// emptied and written again is flushed to the disk on close, and a rewrite
// soon after waits for that flush). False, and a regular file begun
// removed, when it cannot be written whole; a device or pipe the host chose
// is never unlinked.
bool WriteFileImage(const char* sFileName, const FileImage& image);

// The extension of a name: from the last '.' after the last separator ('/'
// or '\'), empty without one.
const char* Extension(const char* sFileName);
// True when the name's extension is exactly ".jpg".
bool IsJpegName(const char* sFileName);
// The name of the base-layer file: "_base" before the extension, or at the
// end without one.
std::string BaseLayerName(const char* sFileName);

}  // namespace snapshot
