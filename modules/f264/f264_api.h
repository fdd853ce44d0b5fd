/*
 * libf264.so: the H.264 decoder module. libqlplayer.so loads it at run time
 * from its own folder and finds these entries by name.
 *
 * One decoder instance per F264DecOpen; an instance is used by one thread at
 * a time, several instances may decode at once. A stream without reordering
 * gives each frame's picture on the same F264DecFrame call. A stream whose
 * pictures come in another order than they are coded (B-frames) gives its
 * pictures in display order: the first frames answer F264_DELAYED while the
 * decoder fills its reordering window, each later frame gives the next
 * picture, and F264DecFlush hands out the ones still held once no frame
 * follows, or while the stream pauses; the stream may go on after it.
 */
#ifndef F264_API_H
#define F264_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(F264_BUILD)
#define F264_API __attribute__((visibility("default")))
#else
#define F264_API
#endif

/* The picture of one decoded frame. The planes belong to the instance and
 * stay valid until its next call. The fields keep the order of the 32-bit
 * record; addresses are pointer-sized here. */
typedef struct F264Picture {
    int32_t nKeyFrame; /* 1 for a picture of an IDR or I frame (informative) */
    int32_t nPicCount; /* pictures output by this instance so far (informative) */
    int32_t nWidth;    /* displayed width in pixels (cropping applied) */
    int32_t nHeight;   /* displayed height in pixels */
    int32_t nStrideY;  /* bytes from one luma row to the next */
    int32_t nStrideUV; /* bytes from one chroma row to the next, U and V alike */
    uint8_t* pY;
    uint8_t* pU; /* (nWidth + 1) / 2 x (nHeight + 1) / 2 samples */
    uint8_t* pV;
    int32_t nReserved;
} F264Picture;

/* F264DecFrame's output mode: planar YUV 4:2:0, the only one supported. */
#define F264_OUT_I420 2
/* Added to F264DecFlush's mode: the stream pauses rather than ends. */
#define F264_FLUSH_PAUSE 0x100

/* F264DecFrame results. */
#define F264_OK 0         /* a picture was decoded into *pic */
#define F264_NO_PICTURE 1 /* the data was taken but completed no picture */
#define F264_DELAYED                                           \
    2 /* the data gave a picture that is held back to be given \
         in display order, by a later call or F264DecFlush */
#define F264_GOES_ON                                                          \
    3                   /* F264DecFlush: no picture left to hand out, and the \
                           frames that follow decode on from those before */
#define F264_ERROR (-1) /* bad arguments or data the decoder refused */

typedef int32_t (*F264DecInitFn)(void);
typedef void* (*F264DecOpenFn)(void);
typedef int32_t (*F264DecFrameFn)(void* hDec, const uint8_t* pData, int32_t nLen, F264Picture* pic, int32_t nMode);
typedef int32_t (*F264DecFlushFn)(void* hDec, F264Picture* pic, int32_t nMode);
typedef int32_t (*F264DecCloseFn)(void* hDec);
typedef int32_t (*F264DecReleaseFn)(void);
/* Receives one log line of the decoder library (no trailing newline). */
typedef void (*F264LogFn)(const char* line);
typedef void (*F264DecSetLogFn)(F264LogFn fn);

/* Process-wide preparation; harmless when called again. 0, or -1 when no
 * H.264 decoder is available. */
F264_API int32_t F264DecInit(void);
/* A new decoder instance, or null. */
F264_API void* F264DecOpen(void);
/* Decodes one frame (Annex B bytes). */
F264_API int32_t F264DecFrame(void* hDec, const uint8_t* pData, int32_t nLen, F264Picture* pic, int32_t nMode);
/* Optional entry. With a picture record: the next picture the instance still
 * holds back, in display order (F264_OK), one a call. With F264_FLUSH_PAUSE
 * in nMode only those that no frame still to come can precede in display
 * order (its picture order count follows the one handed out last); the
 * others come with the frames that follow. Once none is left:
 * F264_GOES_ON when the frames that follow decode on from those before (the
 * instance kept the frames since the last IDR picture and decodes them
 * again, unseen; a picture handed out already, or one that would come out
 * of display order, is not handed out again), F264_NO_PICTURE when the
 * instance starts afresh and waits for a key frame. With pic null: every
 * held picture is dropped (a seek), and nothing before is decoded again.
 * An instance that holds nothing is left as it is either way. */
F264_API int32_t F264DecFlush(void* hDec, F264Picture* pic, int32_t nMode);
/* Releases the instance. 0, or -1 for a null instance. */
F264_API int32_t F264DecClose(void* hDec);
/* Called after each F264DecClose: frees what the module keeps beyond its
 * instances (nothing at present). Returns 0. */
F264_API int32_t F264DecRelease(void);
/* Optional entry: where the log lines of this module's instances go (null:
 * nowhere). Without it they are dropped; lines of decoders that are not the
 * module's own reach the process's usual log output. */
F264_API void F264DecSetLog(F264LogFn fn);

#ifdef __cplusplus
}
#endif

#endif
