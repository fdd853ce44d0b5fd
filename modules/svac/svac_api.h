/*
 * The SVAC decoder library as libqlplayer.so calls it: six operations,
 * linked statically into the library.
 *
 * This build links a stand-in (svac_standin.cpp): no open SVAC decoder
 * exists, so the stand-in decodes only this project's own test bitstream
 * (svac_bitstream.h: raw 4:2:0 base and enhancement layers, AES-128
 * encryption, a surveillance-extension time record) and refuses every other
 * input with SVAC_ERR_FORMAT. SVAC bitstreams from cameras need a real SVAC
 * library built against this header.
 *
 * The contract a real library must meet:
 *  - SvacDecInit runs once per process before anything else (the caller
 *    serialises it); every other operation may run on several instances at
 *    once, each instance on one thread at a time.
 *  - SvacDecCreate returns a new instance, or null when out of memory.
 *  - SvacDecSetParam takes the parameter area before every frame: bytes 0 to
 *    15 the stream's AES-128 key (raw bytes; all zero: no key), byte 16 the
 *    draw-region flag, byte 17 the decode-enhancement flag. The library keeps
 *    its own copy of the key and wipes it when replaced and at destroy.
 *  - SvacDecFrame decodes one frame. The caller fills the output block's
 *    width, height, strides and plane addresses; the library fills the words
 *    it owns. It writes the base picture contiguously (stride = its width) at
 *    the base planes and the enhancement picture contiguously at the
 *    enhancement planes, and never more than the block's width x height luma
 *    samples (and a quarter of that per chroma plane) at either plane set:
 *    a layer that does not fit is not output. Results: SVAC_OK a picture,
 *    SVAC_NEED_DATA, SVAC_NO_OUTPUT, SVAC_REFUSED (input beyond the library's
 *    buffer), SVAC_KEY_FAILED (encrypted, key missing or wrong), negative on
 *    error. Input is read only within nLength bytes.
 *  - SvacExtParse fills the extension record of the last frame.
 *  - SvacDecDestroy releases the instance and everything it holds.
 */
#ifndef SVAC_API_H
#define SVAC_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SVAC_OK 0
#define SVAC_NEED_DATA 1
#define SVAC_NO_OUTPUT 2
#define SVAC_REFUSED 3
#define SVAC_KEY_FAILED 4
#define SVAC_ERR_FAIL (-1)
#define SVAC_ERR_FORMAT (-2)

#define SVAC_PARAM_SIZE 1024
#define SVAC_KEY_SIZE 16
#define SVAC_PARAM_DRAW_REGIONS 16
#define SVAC_PARAM_DECODE_ENH 17
#define SVAC_KEY_RECORD_SIZE 20

#define SVAC_CSP_I420 1

/* Words of the 32-bit record; addresses are pointer-sized here. */
typedef struct SvacDecInput {
    const uint8_t* pData;
    int32_t nLength;
    int32_t nFlush;      /* 1: the frame is complete */
    int32_t nMode;       /* 1 */
    int32_t nColorSpace; /* SVAC_CSP_I420, the only one accepted */
} SvacDecInput;

typedef struct SvacDecOutput {
    int32_t nReserved;  /* library; not read */
    int32_t bPicture;   /* library: non-zero when a picture was output */
    int32_t nFlags;     /* library: SVAC_OUT_ENHANCED */
    int32_t bExtension; /* library: extension data came with this frame */
    int32_t nWidth;     /* caller: the full (enhancement) size */
    int32_t nHeight;
    int32_t nStrideY;  /* caller: nWidth */
    int32_t nStrideUV; /* caller: nWidth / 2 */
    uint8_t* pBaseY;   /* caller: room for nWidth x nHeight x 3/2 */
    uint8_t* pBaseU;
    uint8_t* pBaseV;
    uint8_t* pEnhY; /* caller: room for nWidth x nHeight x 3/2 */
    uint8_t* pEnhU;
    uint8_t* pEnhV;
} SvacDecOutput;

#define SVAC_OUT_ENHANCED 1 /* the double-size enhancement picture was output */

#define SVAC_EXT_SIZE 1776

typedef struct SvacSurveilExt {
    uint8_t bTime; /* a time record was present */
    uint8_t pad[3];
    uint16_t nYear; /* 0 when the record carries no date */
    uint8_t nMonth;
    uint8_t nDay;
    uint8_t nHour;
    uint8_t nMinute;
    uint8_t nSecond;
    uint8_t reserved[SVAC_EXT_SIZE - 11];
} SvacSurveilExt;

void SvacDecInit(void);
void* SvacDecCreate(void);
int32_t SvacDecSetParam(void* hDec, const uint8_t* pParam);
int32_t SvacDecFrame(void* hDec, const SvacDecInput* pIn, SvacDecOutput* pOut);
int32_t SvacExtParse(void* hDec, SvacSurveilExt* pExt);
void SvacDecDestroy(void* hDec);

/* Stand-in only, for tests: called with the key storage of an instance
 * right before it is released or overwritten (after the wipe). */
typedef void (*SvacKeyReleaseHook)(const uint8_t* pKey, int32_t nLen);
void SvacStandIn_SetKeyReleaseHook(SvacKeyReleaseHook fn);

#ifdef __cplusplus
}
#endif

#endif
