#include "snapshot_writer.h"

#include <fcntl.h>
#include <jerror.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "debug_output.h"
#include "exception_guard.h"
#include "file64.h"
#include "yv12_to_rgb24.h"

namespace snapshot {
namespace {

constexpr int kBmpHeaders = 54;
constexpr int kBmpInfoHeader = 40;

void Put16(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void Put32(BYTE* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// A W x H picture made sx times wider and sy times taller, each sample of
// each plane repeated (a chroma sample beyond an odd-sized source plane
// repeats the plane's last one).
std::vector<BYTE> Enlarge(const BYTE* pPic, int w, int h, int sx, int sy) {
    const int w2 = w * sx, h2 = h * sy;
    std::vector<BYTE> out(PictureBytes(w2, h2));
    struct Plane {
        size_t src, dst;
        int srcW, srcH, dstW, dstH;
    };
    const size_t luma = static_cast<size_t>(w) * h, luma2 = static_cast<size_t>(w2) * h2;
    const Plane planes[3] = {{0, 0, w, h, w2, h2},
                             {luma, luma2, w / 2, h / 2, w2 / 2, h2 / 2},
                             {luma * 5 / 4, luma2 * 5 / 4, w / 2, h / 2, w2 / 2, h2 / 2}};
    for (const Plane& p : planes) {
        if (p.srcW <= 0 || p.srcH <= 0)
            continue;
        for (int y = 0; y < p.dstH; ++y) {
            const BYTE* src = pPic + p.src + static_cast<size_t>(std::min(y / sy, p.srcH - 1)) * p.srcW;
            BYTE* dst = out.data() + p.dst + static_cast<size_t>(y) * p.dstW;
            for (int x = 0; x < p.dstW; ++x)
                dst[x] = src[std::min(x / sx, p.srcW - 1)];
        }
    }
    return out;
}

bool WriteAll(int fd, const BYTE* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// libjpeg's error exit may not return: it jumps back into Compress, past
// libjpeg's own frames only.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

void OnJpegMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    OutputDebugText(text);
}

// libjpeg's output in memory, grown as it fills: the file is written in
// one piece once the picture is compressed. libjpeg hands mgr back as
// cinfo->dest; data is owned by the caller of Compress.
struct MemoryDestination {
    jpeg_destination_mgr mgr;
    BYTE* data;
    size_t capacity;
    size_t Size() const { return capacity - mgr.free_in_buffer; }
};

void StartDestination(j_compress_ptr) {}
void EndDestination(j_compress_ptr) {}

// Called when the buffer is full; no exception may leave it, as it runs
// inside libjpeg.
boolean GrowDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    const size_t grown = d->capacity * 2;
    auto* p = new (std::nothrow) BYTE[grown];
    if (!p) {
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        return FALSE;  // not reached: the error handler jumps out
    }
    std::memcpy(p, d->data, d->capacity);
    delete[] d->data;
    d->mgr.next_output_byte = p + d->capacity;
    d->mgr.free_in_buffer = grown - d->capacity;
    d->data = p;
    d->capacity = grown;
    return TRUE;
}

// Picture rows in one band of the encoder's raw data: its 8 x 8 blocks
// with chroma halved both ways.
constexpr int kBandRows = 16;

// The encoder's planes for one band of 16 picture rows (its blocks of 8 x 8
// with chroma halved both ways): 16 luma rows of lumaCols, 8 rows of each
// chroma plane of chromaCols.
struct Band {
    int lumaCols, chromaCols;
    BYTE* y;
    BYTE* cb;
    BYTE* cr;
};

// Compresses the W x H picture into dest as libjpeg compresses the RGB
// pixels of the snapshot conversion (an odd last row and column black):
// the colour step is worked from the picture straight into the encoder's
// planes, a band at a time, so no RGB picture is made. 1, or -1 when libjpeg
// reported an error. Only trivially destructible objects live in this frame,
// as the error exit jumps back into it.
int Compress(MemoryDestination* dest, const BYTE* pic, int w, int h, int quality, Band* band) {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = OnJpegError;
    errors.mgr.output_message = OnJpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    dest->mgr.init_destination = StartDestination;
    dest->mgr.empty_output_buffer = GrowDestination;
    dest->mgr.term_destination = EndDestination;
    dest->mgr.next_output_byte = dest->data;
    dest->mgr.free_in_buffer = dest->capacity;
    cinfo.dest = &dest->mgr;
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.raw_data_in = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    // The planes are made for the defaults' layout: YCbCr, chroma halved
    // both ways, rows of whole blocks.
    const jpeg_component_info* c = cinfo.comp_info;
    if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.num_components != 3 || c[0].h_samp_factor != 2 ||
        c[0].v_samp_factor != 2 || c[1].h_samp_factor != 1 || c[1].v_samp_factor != 1 || c[2].h_samp_factor != 1 ||
        c[2].v_samp_factor != 1 || c[0].width_in_blocks * DCTSIZE != static_cast<JDIMENSION>(band->lumaCols) ||
        c[1].width_in_blocks * DCTSIZE != static_cast<JDIMENSION>(band->chromaCols))
        ERREXIT(&cinfo, JERR_BAD_SAMPLING);
    const size_t luma = static_cast<size_t>(w) * h;
    const int uvStride = w / 2;
    const int converted = h & ~1;  // an odd last row is black
    JSAMPROW yRows[kBandRows], cbRows[kBandRows / 2], crRows[kBandRows / 2];
    JSAMPARRAY planes[3] = {yRows, cbRows, crRows};
    for (int top = 0; top < h; top += kBandRows) {
        const int pairs = (std::min(kBandRows, h - top) + 1) / 2;
        for (int k = 0; k < kBandRows / 2; ++k) {
            // Rows past the picture repeat its last row of each plane, as
            // the encoder pads its last band.
            const int at = std::min(k, pairs - 1);
            yRows[2 * k] = band->y + static_cast<size_t>(k < pairs ? 2 * k : 2 * at + 1) * band->lumaCols;
            yRows[2 * k + 1] = band->y + static_cast<size_t>(2 * at + 1) * band->lumaCols;
            cbRows[k] = band->cb + static_cast<size_t>(at) * band->chromaCols;
            crRows[k] = band->cr + static_cast<size_t>(at) * band->chromaCols;
        }
        for (int k = 0; k < pairs; ++k) {
            const int row = top + 2 * k;
            // An odd picture's last row has no chroma row of its own.
            const bool black = row >= converted;
            const BYTE* y0 = black ? nullptr : pic + static_cast<size_t>(row) * w;
            const BYTE* u = black ? nullptr : pic + luma + static_cast<size_t>(row / 2) * uvStride;
            const BYTE* v = black ? nullptr : u + luma / 4;
            yv12_to_jpeg_ycc_pair(RowPath::kAvx2, y0, black ? nullptr : y0 + w, u, v, w, yRows[2 * k], yRows[2 * k + 1],
                                  cbRows[k], crRows[k], band->lumaCols, band->chromaCols);
        }
        jpeg_write_raw_data(&cinfo, planes, kBandRows);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 1;
}

}  // namespace

size_t PictureBytes(int64_t nWidth, int64_t nHeight) {
    if (nWidth <= 0 || nHeight <= 0 || nWidth > INT32_MAX || nHeight > INT32_MAX)
        return 0;
    const int64_t pixels = nWidth * nHeight;
    if (pixels > INT32_MAX / 6)
        return 0;
    return static_cast<size_t>(pixels * 3 / 2);
}

void BmpSize(int nWidth, int nHeight, int* pWidth, int* pHeight) {
    *pWidth = nWidth;
    *pHeight = nHeight;
    if (nWidth >= 640 && nWidth <= 720 && nHeight >= 240 && nHeight <= 288)
        *pHeight = 2 * nHeight;
    else if (nWidth >= 320 && nWidth <= 352 && nHeight >= 480 && nHeight <= 576)
        *pWidth = 2 * nWidth;
}

int MakeBmp(const BYTE* pPic, int nWidth, int nHeight, FileImage* pOut) {
    if (!pPic || PictureBytes(nWidth, nHeight) == 0)
        return 0;
    int w = 0, h = 0;
    BmpSize(nWidth, nHeight, &w, &h);
    std::vector<BYTE> enlarged;
    const BYTE* src = pPic;
    if (w != nWidth || h != nHeight) {
        enlarged = Enlarge(pPic, nWidth, nHeight, w / nWidth, h / nHeight);
        src = enlarged.data();
    }
    // The pixels are converted straight into the file's rows; the bytes the
    // conversion leaves (row padding, an odd last column and row) are
    // cleared after it, so the buffer is not cleared first.
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    const size_t padded = (rowBytes + 3) & ~size_t{3};
    pOut->size = kBmpHeaders + padded * h;
    pOut->bytes.reset(new BYTE[pOut->size]);
    pOut->mode = 0644;
    BYTE* p = pOut->bytes.get();
    std::memset(p, 0, kBmpHeaders);
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<uint32_t>(pOut->size));
    Put32(p + 10, kBmpHeaders);
    Put32(p + 14, kBmpInfoHeader);
    Put32(p + 18, static_cast<uint32_t>(w));
    Put32(p + 22, static_cast<uint32_t>(h));
    Put16(p + 26, 1);
    Put16(p + 28, 24);
    BYTE* rows = p + kBmpHeaders;
    const size_t luma = static_cast<size_t>(w) * h;
    yv12_to_rgb24_rows(RowPath::kAvx2, Rgb24Order::kBgr, rows, static_cast<ptrdiff_t>(padded), src, src + luma,
                       src + luma * 5 / 4, w, w / 2, w, -h);
    const size_t converted = static_cast<size_t>(w & ~1) * 3;
    for (int r = 0; r < (h & ~1); ++r)
        std::memset(rows + padded * r + converted, 0, padded - converted);
    if (h & 1)  // the picture's top row, converted last, is not converted
        std::memset(rows + padded * (h - 1), 0, padded);
    return 1;
}

int MakeJpeg(const BYTE* pPic, int nWidth, int nHeight, int nQuality, FileImage* pOut) {
    if (!pPic || PictureBytes(nWidth, nHeight) == 0)
        return 0;
    std::vector<BYTE> planes;
    Band band{};
    MemoryDestination dest{};
    const bool ready = GuardedRun([&] {
        // Whole blocks of luma, and of chroma at half the width rounded up.
        band.lumaCols = (nWidth + 7) / 8 * 8;
        band.chromaCols = ((nWidth + 1) / 2 + 7) / 8 * 8;
        planes.resize(static_cast<size_t>(kBandRows) * (band.lumaCols + band.chromaCols));
        band.y = planes.data();
        band.cb = band.y + static_cast<size_t>(kBandRows) * band.lumaCols;
        band.cr = band.cb + static_cast<size_t>(kBandRows / 2) * band.chromaCols;
        // Room for the file of most pictures; the destination grows past it.
        dest.capacity = static_cast<size_t>(nWidth) * nHeight / 4 + 4096;
        dest.data = new BYTE[dest.capacity];
    });
    if (!ready) {
        OutputDebugText("抓图失败， yv12_to_rgb24_c error");
        return 0;
    }
    const int result = Compress(&dest, pPic, nWidth, nHeight, nQuality, &band);
    pOut->bytes.reset(dest.data);
    pOut->size = result == 1 ? dest.Size() : 0;
    pOut->mode = 0666;
    return result;
}

bool WriteFileImage(const char* sFileName, const FileImage& image) {
    if (!sFileName)
        return false;
    const std::string path = File64::NativePath(sFileName);
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, image.mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool written = WriteAll(fd, image.bytes.get(), image.size) &&
                   (!regular || ::ftruncate(fd, static_cast<off_t>(image.size)) == 0);
    if (::close(fd) != 0)
        written = false;
    if (!written && regular)
        ::unlink(path.c_str());
    return written;
}

int WriteBmp(const BYTE* pPic, int nWidth, int nHeight, const char* sFileName) {
    FileImage image;
    if (!sFileName || MakeBmp(pPic, nWidth, nHeight, &image) != 1)
        return 0;
    return WriteFileImage(sFileName, image) ? 1 : 0;
}

int WriteJpeg(const BYTE* pPic, int nWidth, int nHeight, int nQuality, const char* sFileName) {
    FileImage image;
    if (!sFileName)
        return 0;
    const int made = MakeJpeg(pPic, nWidth, nHeight, nQuality, &image);
    if (made != 1)
        return made;
    return WriteFileImage(sFileName, image) ? 1 : -1;
}

const char* Extension(const char* sFileName) {
    if (!sFileName)
        return "";
    const char* leaf = sFileName;
    for (const char* p = sFileName; *p; ++p)
        if (*p == '/' || *p == '\\')
            leaf = p + 1;
    const char* dot = std::strrchr(leaf, '.');
    return dot ? dot : leaf + std::strlen(leaf);
}

bool IsJpegName(const char* sFileName) { return std::strcmp(Extension(sFileName), ".jpg") == 0; }

std::string BaseLayerName(const char* sFileName) {
    if (!sFileName)
        return "_base";
    const std::string name = sFileName;
    const size_t at = static_cast<size_t>(Extension(sFileName) - sFileName);
    return name.substr(0, at) + "_base" + name.substr(at);
}

}  // namespace snapshot
