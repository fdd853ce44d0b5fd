/*
 * libdllmpeg4.so: the MPEG-4 part 2 video module (decoder and encoder).
 * libqlplayer.so loads it at run time from its own folder and finds these
 * entries by name. The operation numbers, flags and colour-space codes below
 * are this module's own; it maps them onto the codec library it is built on.
 *
 * Blocks keep the order of their 32-bit records; addresses and instances are
 * pointer-sized here. An instance is used by one thread at a time, several
 * instances may work at once.
 */
#ifndef MPEG4_API_H
#define MPEG4_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(MPEG4_BUILD)
#define MPEG4_API __attribute__((visibility("default")))
#else
#define MPEG4_API
#endif

/* ---- common ---------------------------------------------------------- */

/* Results of every entry. */
#define MPEG4_OK 0
#define MPEG4_NO_PICTURE 1  /* decode: the data was taken but gave no picture */
#define MPEG4_DELAYED 2     /* decode: the frame's picture is held back for the display order */
#define MPEG4_ERR_FAIL (-1) /* bad arguments, refused data, missing instance */
#define MPEG4_ERR_MEMORY (-2)
#define MPEG4_ERR_SIZE (-3) /* encode: the frame does not fit the output buffer */

/* Colour space of pictures in and out: planar 4:2:0, Y (w x h), then U at
 * w*h, then V at w*h*5/4, chroma (w/2) x (h/2), luma stride equal to w. */
#define MPEG4_CSP_I420 4

/* xvid_init_dll operation. */
#define MPEG4_INIT 0

/* ---- decoder --------------------------------------------------------- */

/* xvid_decore_dll operations. */
#define MPEG4_DEC_DECODE 0
#define MPEG4_DEC_CREATE 1
#define MPEG4_DEC_DESTROY 2
#define MPEG4_DEC_FLUSH 3
#define MPEG4_DEC_CONTROL 255

/* Post-processing flags (XvidDecFrameParam.nPostFlags). */
#define MPEG4_PP_DEBLOCK_Y 2
#define MPEG4_PP_DEBLOCK_UV 4
#define MPEG4_PP_ON (MPEG4_PP_DEBLOCK_Y | MPEG4_PP_DEBLOCK_UV)

/* Control modes (XvidControlParam.nMode). */
#define MPEG4_CTL_DISCONTINUITY 0 /* the next frame follows a break in the stream */
#define MPEG4_CTL_BRIGHTNESS 1    /* luma offset added to every later picture (value, -128..127) */

/* Creation block. The size is the output layout of every decoded picture:
 * a picture of another coded size is cropped to its top-left part or padded
 * with black, so nothing is written past width x height x 3/2 bytes. */
typedef struct XvidDecCreateParam {
    int32_t nWidth;  /* > 0 */
    int32_t nHeight; /* > 0 */
    void* hInstance; /* written by MPEG4_DEC_CREATE */
} XvidDecCreateParam;

/* One decoding call. */
typedef struct XvidDecFrameParam {
    int32_t nGeneral; /* 0 */
    const void* pBitstream;
    int32_t nLength;      /* bytes at pBitstream */
    void* pOutput;        /* width x height x 3/2 bytes of the creation size */
    int32_t nColorSpace;  /* MPEG4_CSP_I420 */
    int32_t nPostFlags;   /* MPEG4_PP_* */
    int32_t nReserved[3]; /* 0 */
} XvidDecFrameParam;

typedef struct XvidControlParam {
    int32_t nMode;
    int32_t nValue;
} XvidControlParam;

/* ---- encoder --------------------------------------------------------- */

/* xvid_encore_dll operations. */
#define MPEG4_ENC_ENCODE 0
#define MPEG4_ENC_CREATE 1
#define MPEG4_ENC_DESTROY 2

/* Encoding flags (XvidEncFrameParam.nGeneral). */
#define MPEG4_ENC_H263QUANT 0x10
#define MPEG4_ENC_MPEGQUANT 0x20
#define MPEG4_ENC_HALFPEL 0x40
#define MPEG4_ENC_INTER4V 0x8000

/* Default capacity of the output bitstream when nLength is -1. */
#define MPEG4_ENC_DEFAULT_CAPACITY 262144

typedef struct XvidEncCreateParam {
    int32_t nWidth;          /* > 0, even */
    int32_t nHeight;         /* > 0, even */
    int32_t nFrameIncrement; /* frame duration = increment / base seconds */
    int32_t nFrameBase;
    int32_t nBitRate;         /* bits a second, for frames coded with quantiser 0 */
    int32_t nReactionDelay;   /* rate-control reaction delay factor */
    int32_t nAveragingPeriod; /* rate-control averaging period */
    int32_t nBuffer;          /* rate-control buffer */
    int32_t nMaxQuantizer;    /* 1..31 (larger values count as 31) */
    int32_t nMinQuantizer;    /* 1..31 */
    int32_t nMaxKeyInterval;  /* frames between key frames at most */
    void* hInstance;          /* written by MPEG4_ENC_CREATE */
} XvidEncCreateParam;

/* One encoding call. */
typedef struct XvidEncFrameParam {
    int32_t nGeneral;           /* MPEG4_ENC_* flags */
    int32_t nMotion;            /* motion-search effort, 0 (fastest) to 6 */
    void* pBitstream;           /* output */
    int32_t nLength;            /* in: capacity at pBitstream, -1 for the default;
                                   out: bytes written, -1 when nothing was */
    const void* pImage;         /* input picture of the creation size */
    int32_t nColorSpace;        /* MPEG4_CSP_I420 */
    const uint8_t* pQuantIntra; /* custom matrices with MPEG4_ENC_MPEGQUANT, or null */
    const uint8_t* pQuantInter;
    int32_t nQuant;      /* 1..31 fixed, 0 from the rate control */
    int32_t nIntra;      /* in: -1 encoder decides, 1 key frame, 0 predicted;
                            out: 1 when a key frame was coded, else 0 */
    const void* pHint;   /* not used: null */
    int32_t nHintLength; /* not used: 0 */
} XvidEncFrameParam;

/* Written by MPEG4_ENC_ENCODE when given. */
typedef struct XvidEncStats {
    int32_t nQuant; /* quantiser of the frame */
    int32_t nHeaderLength;
    int32_t nIntraBlocks;
    int32_t nInterBlocks;
    int32_t nSkippedBlocks;
} XvidEncStats;

/* ---- entries --------------------------------------------------------- */

typedef int32_t (*XvidInitFn)(void* hHandle, int32_t nOp, void* pParam1, void* pParam2);
typedef int32_t (*XvidDecoreFn)(void* hInstance, int32_t nOp, void* pParam1, void* pParam2);
typedef int32_t (*XvidEncoreFn)(void* hInstance, int32_t nOp, void* pParam1, void* pParam2);

/* (0, MPEG4_INIT, address of the 32-bit processor-feature mask (0: detect),
 * 0). Process-wide preparation; harmless when called again and called by the
 * other entries when nobody did. */
MPEG4_API int32_t xvid_init_dll(void* hHandle, int32_t nOp, void* pParam1, void* pParam2);

/* MPEG4_DEC_CREATE (null, XvidDecCreateParam*, ignored);
 * MPEG4_DEC_DECODE (instance, XvidDecFrameParam*, ignored): MPEG4_OK with a
 *   picture in pOutput, MPEG4_NO_PICTURE when the frame completed none (a
 *   sequence header alone, say), MPEG4_DELAYED when its picture is held back
 *   (a stream with B-frames: pictures come in display order, one frame
 *   late); pOutput is untouched unless MPEG4_OK; MPEG4_ERR_MEMORY for a
 *   sequence header of a side beyond 4096, after which frames give no
 *   picture until a sequence header of a size taken;
 * MPEG4_DEC_FLUSH (instance, XvidDecFrameParam*, ignored), once no frame
 *   follows: the next picture held back, MPEG4_OK, or MPEG4_NO_PICTURE when
 *   none is left (nBitstream and nLength are not read). With pOutput null
 *   the held pictures are dropped instead. After a flush that gave
 *   pictures, frames decode whole again from the next key frame;
 * MPEG4_DEC_DESTROY (instance, ignored, ignored);
 * MPEG4_DEC_CONTROL (instance, XvidControlParam*, ignored). */
MPEG4_API int32_t xvid_decore_dll(void* hInstance, int32_t nOp, void* pParam1, void* pParam2);

/* MPEG4_ENC_CREATE (null, XvidEncCreateParam*, ignored);
 * MPEG4_ENC_ENCODE (instance, XvidEncFrameParam*, XvidEncStats* or null):
 *   MPEG4_ERR_SIZE when the coded frame would not fit nLength bytes (nothing
 *   written; the next frame is then coded as a key frame);
 * MPEG4_ENC_DESTROY (instance, ignored, ignored). */
MPEG4_API int32_t xvid_encore_dll(void* hInstance, int32_t nOp, void* pParam1, void* pParam2);

#ifdef __cplusplus
}
#endif

#endif
