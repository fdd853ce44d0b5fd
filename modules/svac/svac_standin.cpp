// The stand-in SVAC library: decodes this project's test bitstream only
// (svac_bitstream.h) and refuses everything else with SVAC_ERR_FORMAT.
//
// The draw-region flag is taken and kept, but the test bitstream carries no
// regions of interest, so nothing is drawn.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include <nettle/aes.h>
#include <nettle/ctr.h>

#include "svac/svac_api.h"
#include "svac/svac_bitstream.h"

namespace {
// What one frame may hold at most; larger input is refused (SVAC_REFUSED).
constexpr size_t kInputLimit = size_t{24} << 20;

// Shared by all instances; atomic because one thread may set it while another wipes a key.
std::atomic<SvacKeyReleaseHook> g_keyHook{nullptr};

// What SvacDecCreate hands out as the opaque handle. Nothing here is locked, so one instance must
// stay on one thread at a time.
struct Instance {
    uint8_t key[SVAC_KEY_SIZE] = {};
    bool hasKey = false;
    bool drawRegions = false;
    // Holds until the first SvacDecSetParam, which replaces it with the caller's flag.
    bool decodeEnh = true;
    std::vector<uint8_t> plain;  // the decrypted payload, reused
    SvacSurveilExt ext{};
};

// Clears the key and then shows the storage to the hook, so the hook sees the bytes as the wipe
// left them. explicit_bzero is used because a plain memset before a release may be optimised away.
void WipeKey(Instance* d) {
    explicit_bzero(d->key, sizeof d->key);
    d->hasKey = false;
    if (SvacKeyReleaseHook hook = g_keyHook.load())
        hook(d->key, static_cast<int32_t>(sizeof d->key));
}

// Writes a contiguous w x h 4:2:0 picture at three planes.
void PutPicture(const uint8_t* src, int w, int h, uint8_t* y, uint8_t* u, uint8_t* v) {
    // For 4 x 2 the luma is 8 bytes and each chroma plane 2, so U starts at source byte 8, V at
    // 10, and the picture ends at 12.
    const size_t luma = static_cast<size_t>(w) * h;
    const size_t chroma = luma / 4;
    std::memcpy(y, src, luma);
    std::memcpy(u, src + luma, chroma);
    std::memcpy(v, src + luma + chroma, chroma);
}

// Compares side by side, not by area: an 8 x 2 picture does not fit a 4 x 4 block although both
// hold 16 samples.
bool Fits(int w, int h, const SvacDecOutput* out) { return w <= out->nWidth && h <= out->nHeight; }

// The layers of an encrypted payload, or null when the key does not open it.
const uint8_t* Decrypt(Instance* d, const svac_tb::Frame& f) {
    if (!d->hasKey)
        return nullptr;
    try {
        // The buffer keeps its capacity between frames. The pointer returned below leads into it,
        // so it is good only until the next call for this instance.
        d->plain.resize(f.payloadLen);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    aes128_ctx ctx;
    aes128_set_encrypt_key(&ctx, d->key);
    uint8_t counter[AES_BLOCK_SIZE];
    // ctr_crypt advances the counter block it is given, so it works on a copy and the input frame
    // stays unchanged.
    std::memcpy(counter, f.counter, sizeof counter);
    ctr_crypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), AES_BLOCK_SIZE, counter, f.payloadLen,
              d->plain.data(), f.payload);
    // The context holds the round keys, from which the key can be derived, so it is wiped before
    // the check below can return.
    explicit_bzero(&ctx, sizeof ctx);
    // Counter mode itself does not notice a wrong key, it just yields other bytes; the known check
    // text tells the two apart. Parse has made sure that an encrypted payload holds at least these
    // 16 bytes.
    if (std::memcmp(d->plain.data(), svac_tb::kCheck, svac_tb::kCheckLen) != 0)
        return nullptr;
    return d->plain.data() + svac_tb::kCheckLen;
}
}  // namespace

extern "C" {

void SvacDecInit(void) {}

void* SvacDecCreate(void) { return new (std::nothrow) Instance; }

int32_t SvacDecSetParam(void* hDec, const uint8_t* pParam) {
    Instance* d = static_cast<Instance*>(hDec);
    if (!d || !pParam)
        return SVAC_ERR_FAIL;
    // The old key goes before the new one is copied in, so the release hook runs on every call,
    // also when the key stays the same.
    WipeKey(d);
    std::memcpy(d->key, pParam, SVAC_KEY_SIZE);
    d->hasKey = std::any_of(d->key, d->key + SVAC_KEY_SIZE, [](uint8_t b) { return b != 0; });
    d->drawRegions = pParam[SVAC_PARAM_DRAW_REGIONS] != 0;
    d->decodeEnh = pParam[SVAC_PARAM_DECODE_ENH] != 0;
    return SVAC_OK;
}

int32_t SvacDecFrame(void* hDec, const SvacDecInput* pIn, SvacDecOutput* pOut) {
    Instance* d = static_cast<Instance*>(hDec);
    if (!d || !pIn || !pOut || pIn->nColorSpace != SVAC_CSP_I420 || pIn->nLength < 0 ||
        (pIn->nLength > 0 && !pIn->pData))
        return SVAC_ERR_FAIL;
    // Cleared ahead of the remaining returns, so that a caller reusing the block does not take the
    // last frame's picture for a new one.
    pOut->bPicture = 0;
    pOut->nFlags = 0;
    pOut->bExtension = 0;
    if (pIn->nLength == 0)
        return SVAC_NEED_DATA;
    if (static_cast<size_t>(pIn->nLength) > kInputLimit)
        return SVAC_REFUSED;
    svac_tb::Frame f;
    if (!svac_tb::Parse(pIn->pData, static_cast<size_t>(pIn->nLength), &f))
        return SVAC_ERR_FORMAT;

    // Reached only by a frame that parsed: after SVAC_NEED_DATA, SVAC_REFUSED or SVAC_ERR_FORMAT
    // the record of the earlier frame is still there.
    std::memset(&d->ext, 0, sizeof d->ext);
    svac_tb::TimeRecord t;
    // The extension is not encrypted and is read before the payload, so its record is available
    // even when the frame then ends in SVAC_KEY_FAILED. An extension under 8 bytes leaves
    // bExtension at 0.
    if (f.extension && svac_tb::ParseTime(f.extension, f.extensionLen, &t)) {
        pOut->bExtension = 1;
        d->ext.bTime = t.present ? 1 : 0;
        d->ext.nYear = static_cast<uint16_t>(t.year);
        d->ext.nMonth = static_cast<uint8_t>(t.month);
        d->ext.nDay = static_cast<uint8_t>(t.day);
        d->ext.nHour = static_cast<uint8_t>(t.hour);
        d->ext.nMinute = static_cast<uint8_t>(t.minute);
        d->ext.nSecond = static_cast<uint8_t>(t.second);
    }

    const uint8_t* layers = f.payload;
    if (f.flags & svac_tb::kEncrypted) {
        layers = Decrypt(d, f);
        if (!layers)
            return SVAC_KEY_FAILED;
    }
    const int bw = f.baseWidth, bh = f.baseHeight;
    // The base picture is required; without room for it the enhancement layer is not tried either.
    if (!pOut->pBaseY || !pOut->pBaseU || !pOut->pBaseV || !Fits(bw, bh, pOut))
        return SVAC_NO_OUTPUT;
    PutPicture(layers, bw, bh, pOut->pBaseY, pOut->pBaseU, pOut->pBaseV);
    // The enhancement picture is optional: when it is switched off, lacks a plane or does not fit,
    // the base alone still counts as a picture. A 352 x 288 base needs a block of at least 704 x
    // 576 here, and its enhancement layer starts 152064 bytes into the layers.
    if ((f.flags & svac_tb::kEnhanced) && d->decodeEnh && pOut->pEnhY && pOut->pEnhU && pOut->pEnhV &&
        Fits(2 * bw, 2 * bh, pOut)) {
        PutPicture(layers + f.BaseBytes(), 2 * bw, 2 * bh, pOut->pEnhY, pOut->pEnhU, pOut->pEnhV);
        pOut->nFlags |= SVAC_OUT_ENHANCED;
    }
    pOut->bPicture = 1;
    return SVAC_OK;
}

int32_t SvacExtParse(void* hDec, SvacSurveilExt* pExt) {
    Instance* d = static_cast<Instance*>(hDec);
    if (!d || !pExt)
        return SVAC_ERR_FAIL;
    *pExt = d->ext;
    return SVAC_OK;
}

void SvacDecDestroy(void* hDec) {
    Instance* d = static_cast<Instance*>(hDec);
    if (!d)
        return;
    // Must come before the delete, while the key storage still exists for the wipe and the hook.
    WipeKey(d);
    delete d;
}

void SvacStandIn_SetKeyReleaseHook(SvacKeyReleaseHook fn) { g_keyHook.store(fn); }

}  // extern "C"
