#pragma once

// Snapshot files read back: BMP by its headers and rows, JPEG through
// libjpeg's decoder; and the colours a 4:2:0 picture should give, by the
// floating-point BT.601 formula, to compare them with.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/media_factory.h"

namespace snapshot_test {

// Pixels as red, green, blue, top row first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    bool ok = false;
    const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

// A 24-bit bottom-up BMP with the library's headers; ok only when every
// header field is as written and the padding bytes are zero.
inline RgbImage ReadBmp(const std::string& path) {
    RgbImage img;
    const std::vector<uint8_t> b = ReadBytes(path);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return img;
    img.width = int(Le(b, 18, 4));
    img.height = int(Le(b, 22, 4));
    const size_t row = (size_t(img.width) * 3 + 3) & ~size_t{3};
    if (img.width <= 0 || img.height <= 0 || Le(b, 2, 4) != b.size() || b.size() != 54 + row * img.height ||
        Le(b, 6, 4) != 0 || Le(b, 10, 4) != 54 || Le(b, 14, 4) != 40 || Le(b, 26, 2) != 1 || Le(b, 28, 2) != 24)
        return img;
    for (size_t i = 30; i < 54; ++i)
        if (b[i] != 0)
            return img;
    img.rgb.resize(size_t(img.width) * img.height * 3);
    for (int y = 0; y < img.height; ++y) {
        const uint8_t* src = b.data() + 54 + row * (img.height - 1 - y);
        for (int x = 0; x < img.width; ++x) {
            uint8_t* d = img.rgb.data() + (size_t(y) * img.width + x) * 3;
            d[0] = src[3 * x + 2];
            d[1] = src[3 * x + 1];
            d[2] = src[3 * x];
        }
        for (size_t p = size_t(img.width) * 3; p < row; ++p)
            if (src[p] != 0)
                return img;
    }
    img.ok = true;
    return img;
}

struct JpegErrorJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

inline void JumpOnJpegError(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrorJump*>(c->err)->jump, 1); }

// Decodes into img (already sized by the caller's frame); false on an error.
inline bool DecodeJpeg(const std::vector<uint8_t>& bytes, RgbImage* img) {
    jpeg_decompress_struct d;
    JpegErrorJump err;
    std::memset(&d, 0, sizeof d);
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JumpOnJpegError;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    img->width = int(d.output_width);
    img->height = int(d.output_height);
    img->rgb.resize(size_t(img->width) * img->height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = img->rgb.data() + size_t(d.output_scanline) * img->width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

inline RgbImage ReadJpeg(const std::string& path) {
    RgbImage img;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return img;
    img.ok = DecodeJpeg(bytes, &img);
    return img;
}

// The colours of a contiguous 4:2:0 picture of w x h, as floating-point
// BT.601 (studio range) gives them.
inline RgbImage ReferenceRgb(const uint8_t* pic, int w, int h) {
    RgbImage img;
    img.width = w;
    img.height = h;
    img.ok = true;
    img.rgb.resize(size_t(w) * h * 3);
    const uint8_t* u = pic + size_t(w) * h;
    const uint8_t* v = pic + size_t(w) * h * 5 / 4;
    auto clamp = [](double x) { return uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, x)))); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double l = 1.164 * (pic[size_t(y) * w + x] - 16);
            // The last chroma row or column stands in beyond an odd-sized plane.
            const size_t c = size_t(std::min(y / 2, std::max(0, h / 2 - 1))) * (w / 2) +
                             size_t(std::min(x / 2, std::max(0, w / 2 - 1)));
            const double cu = u[c] - 128.0, cv = v[c] - 128.0;
            uint8_t* d = img.rgb.data() + (size_t(y) * w + x) * 3;
            d[0] = clamp(l + 1.596 * cv);
            d[1] = clamp(l - 0.391 * cu - 0.813 * cv);
            d[2] = clamp(l + 2.018 * cu);
        }
    return img;
}

inline SourcePicture ToSource(int w, int h, std::vector<uint8_t> bytes) {
    SourcePicture p;
    p.width = w;
    p.height = h;
    p.data = std::move(bytes);
    return p;
}

// The largest difference of any sample within the first w x h pixels, each
// of a scaled by (sx, sy) taking the reference pixel (x / sx, y / sy).
inline int MaxDifference(const RgbImage& a, const RgbImage& ref, int w, int h, int sx = 1, int sy = 1) {
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int i = 0; i < 3; ++i)
                worst = std::max(worst, std::abs(int(a.At(x, y)[i]) - int(ref.At(x / sx, y / sy)[i])));
    return worst;
}

inline double Psnr(const RgbImage& a, const RgbImage& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 0;
    return MediaFactory::Psnr(a.rgb.data(), b.rgb.data(), a.rgb.size());
}

}  // namespace snapshot_test
