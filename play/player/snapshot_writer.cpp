#include "snapshot_writer.h"

#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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

bool IsRegularFile(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A file the writer could not finish is removed, unless the name is a device
// or pipe the host chose, which is never unlinked.
void RemovePartial(const char* sFileName, bool bRegular) {
    if (bRegular)
        ::unlink(File64::NativePath(sFileName).c_str());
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

// Compresses W x H RGB pixels into out: 1, or -1 when libjpeg reported an
// error. Only trivially destructible objects live in this frame, as the
// error exit jumps back into it.
int Compress(std::FILE* out, const BYTE* rgb, int w, int h, int quality) {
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
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(w) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<BYTE*>(rgb) + cinfo.next_scanline * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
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

int WriteBmp(const BYTE* pPic, int nWidth, int nHeight, const char* sFileName) {
    if (!pPic || !sFileName || PictureBytes(nWidth, nHeight) == 0)
        return 0;
    int w = 0, h = 0;
    BmpSize(nWidth, nHeight, &w, &h);
    std::vector<BYTE> enlarged;
    const BYTE* src = pPic;
    if (w != nWidth || h != nHeight) {
        enlarged = Enlarge(pPic, nWidth, nHeight, w / nWidth, h / nHeight);
        src = enlarged.data();
    }
    // Cleared: an odd last row or column is not converted.
    std::vector<BYTE> rgb(static_cast<size_t>(w) * h * 3);
    const size_t luma = static_cast<size_t>(w) * h;
    yv12_to_rgb24_c(rgb.data(), w, src, src + luma, src + luma * 5 / 4, w, w / 2, w, -h);

    const size_t rowBytes = static_cast<size_t>(w) * 3;
    const size_t padded = (rowBytes + 3) & ~size_t{3};
    std::vector<BYTE> file(kBmpHeaders + padded * h);
    BYTE* p = file.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<uint32_t>(file.size()));
    Put32(p + 10, kBmpHeaders);
    Put32(p + 14, kBmpInfoHeader);
    Put32(p + 18, static_cast<uint32_t>(w));
    Put32(p + 22, static_cast<uint32_t>(h));
    Put16(p + 26, 1);
    Put16(p + 28, 24);
    for (int r = 0; r < h; ++r)
        std::memcpy(p + kBmpHeaders + padded * r, rgb.data() + rowBytes * r, rowBytes);

    File64 out;
    if (!out.OpenHostPath(sFileName, File64::Mode::CreateWrite))
        return 0;
    const bool regular = IsRegularFile(out.Fd());
    const bool written = out.Write(file.data(), file.size());
    out.Close();
    if (!written) {
        RemovePartial(sFileName, regular);
        return 0;
    }
    return 1;
}

int WriteJpeg(const BYTE* pPic, int nWidth, int nHeight, int nQuality, const char* sFileName) {
    if (!pPic || !sFileName || PictureBytes(nWidth, nHeight) == 0)
        return 0;
    std::vector<BYTE> rgb;
    const bool converted = GuardedRun([&] {
        // Cleared: an odd last row or column is not converted.
        rgb.assign(static_cast<size_t>(nWidth) * nHeight * 3, 0);
        const size_t luma = static_cast<size_t>(nWidth) * nHeight;
        yv12_to_rgb24_rgb_order(rgb.data(), nWidth, pPic, pPic + luma, pPic + luma * 5 / 4, nWidth, nWidth / 2,
                                nWidth, nHeight);
    });
    if (!converted) {
        OutputDebugText("抓图失败， yv12_to_rgb24_c error");
        return 0;
    }
    std::FILE* out = std::fopen(File64::NativePath(sFileName).c_str(), "wbe");
    if (!out)
        return -1;
    const bool regular = IsRegularFile(fileno(out));
    int result = Compress(out, rgb.data(), nWidth, nHeight, nQuality);
    if (std::fclose(out) != 0)
        result = -1;
    if (result != 1)
        RemovePartial(sFileName, regular);
    return result;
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
