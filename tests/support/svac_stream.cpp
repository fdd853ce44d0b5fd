#include "support/svac_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <nettle/aes.h>
#include <nettle/ctr.h>

#include "svac/svac_bitstream.h"

namespace {
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}
}  // namespace

SvacKey SvacKeyFromText(const char* text) {
    SvacKey k{};
    std::memcpy(k.data(), text, strnlen(text, k.size()));
    return k;
}

std::vector<uint8_t> MakeSvacFrame(const SvacFrameSpec& spec) {
    using namespace svac_tb;
    if (!spec.base)
        throw std::invalid_argument("MakeSvacFrame: a base layer is needed");
    const SourcePicture& b = *spec.base;
    if (spec.enhancement && (spec.enhancement->width != 2 * b.width || spec.enhancement->height != 2 * b.height))
        throw std::invalid_argument("MakeSvacFrame: the enhancement layer is twice the base");
    const bool enc = spec.key.has_value();
    // Sized once and copied into: GCC 12 takes a range insert into an empty
    // vector for an overflow (-Wstringop-overflow).
    const size_t check = enc ? kCheckLen : 0;
    const size_t enhancement = spec.enhancement ? spec.enhancement->data.size() : 0;
    std::vector<uint8_t> payload(check + b.data.size() + enhancement);
    auto at = std::copy(kCheck, kCheck + check, payload.begin());
    at = std::copy(b.data.begin(), b.data.end(), at);
    if (spec.enhancement)
        std::copy(spec.enhancement->data.begin(), spec.enhancement->data.end(), at);

    const size_t header = kHeader + (enc ? kCounter : 0);
    std::vector<uint8_t> ext;
    if (spec.time) {
        const SvacTime& t = *spec.time;
        ext = {
            static_cast<uint8_t>(t.present ? 1 : 0), static_cast<uint8_t>(t.year),  static_cast<uint8_t>(t.year >> 8),
            static_cast<uint8_t>(t.month),           static_cast<uint8_t>(t.day),   static_cast<uint8_t>(t.hour),
            static_cast<uint8_t>(t.minute),          static_cast<uint8_t>(t.second)};
    }
    std::vector<uint8_t> out(header);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    out[4] = static_cast<uint8_t>((enc ? kEncrypted : 0) | (spec.enhancement ? kEnhanced : 0) |
                                  (ext.empty() ? 0 : kExtension));
    out[5] = static_cast<uint8_t>(header);
    Put16(out, 6, static_cast<uint32_t>(b.width));
    Put16(out, 8, static_cast<uint32_t>(b.height));
    Put16(out, 10, static_cast<uint32_t>(ext.size()));
    Put32(out, 12, static_cast<uint32_t>(payload.size()));
    if (enc) {
        uint8_t counter[kCounter];
        for (size_t i = 0; i < kCounter; ++i)
            counter[i] = static_cast<uint8_t>(spec.counterSeed * 31 + i * 7);
        std::memcpy(out.data() + kHeader, counter, kCounter);
        aes128_ctx ctx;
        aes128_set_encrypt_key(&ctx, spec.key->data());
        ctr_crypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), AES_BLOCK_SIZE, counter, payload.size(),
                  payload.data(), payload.data());
    }
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), ext.begin(), ext.end());
    return out;
}

namespace {
// Each sample becomes a 2 x 2 block, as the decoder shows a lone base layer.
SourcePicture Doubled(const SourcePicture& b) {
    SourcePicture out;
    out.width = 2 * b.width;
    out.height = 2 * b.height;
    out.data.resize(size_t(out.width) * size_t(out.height) * 3 / 2);
    auto plane = [](const uint8_t* from, int w, int h, uint8_t* to) {
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x)
                to[size_t(y) * size_t(2 * w) + size_t(x)] = from[size_t(y / 2) * size_t(w) + size_t(x / 2)];
    };
    plane(b.Y(), b.width, b.height, out.data.data());
    plane(b.U(), b.width / 2, b.height / 2, out.data.data() + out.LumaSize());
    plane(b.V(), b.width / 2, b.height / 2, out.data.data() + out.LumaSize() + out.ChromaSize());
    return out;
}
}  // namespace

H264Stream MakeSvacStream(int width, int height, int frames, int gop, const std::optional<SvacKey>& key,
                          bool enhancement) {
    if (width <= 0 || height <= 0 || width % 4 || height % 4 || frames < 1 || gop < 1)
        throw std::invalid_argument("MakeSvacStream: sizes are multiples of 4; frames and GOP positive");
    H264Stream s;
    s.width = width;
    s.height = height;
    s.gop = gop;
    for (int i = 0; i < frames; ++i) {
        const SourcePicture base = MediaFactory::TestPicture(width / 2, height / 2, i);
        SourcePicture full = enhancement ? MediaFactory::TestPicture(width, height, i) : Doubled(base);
        s.units.push_back({MakeSvacFrame({&base, enhancement ? &full : nullptr, key, {}, uint8_t(i)}), i % gop == 0});
        s.pictures.push_back(std::move(full));
    }
    return s;
}
