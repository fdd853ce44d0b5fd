/*
 * libp3gpp.so: the 3GP writer module. libqlplayer.so loads it at run time
 * from its own folder and finds these entries by name. It writes H.264
 * frames (Annex B byte stream, one frame per call) into a 3GP file.
 *
 * An instance is used by one thread at a time; several may write at once.
 */
#ifndef P3GPP_API_H
#define P3GPP_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(P3GPP_BUILD)
#define P3GPP_API __attribute__((visibility("default")))
#else
#define P3GPP_API
#endif

/* Frames per second of the file when kq3gp_setparam is given 0 and the
 * first frame's sequence parameter set gives no timing. */
#define P3GPP_DEFAULT_RATE 25

/* A writer instance for a new file (created, or truncated); null when the
 * file cannot be made. */
P3GPP_API void* kq3gp_init(const char* sFileName);

/* 0 when the data holds an H.264 sequence parameter set; the picture's
 * displayed width and height are then in *pWidth and *pHeight. -1 otherwise;
 * the data is only read, never past nLen bytes. */
P3GPP_API int32_t decsps(const uint8_t* pData, int32_t nLen, int32_t* pWidth, int32_t* pHeight);

/* The picture size and frames per second of the video track (0: the rate
 * that the timing of the first frame's sequence parameter set gives, else
 * P3GPP_DEFAULT_RATE), and the recording's calendar time (seconds since
 * 1970, UTC) as its creation time. Taken once, before the first frame; 0 on
 * success. */
P3GPP_API int32_t kq3gp_setparam(void* hWriter, int32_t nWidth, int32_t nHeight, int32_t nFrameRate, int64_t tTime,
                                 int32_t nReserved1, int32_t nReserved2);

/* Appends one frame, frames in decoding order. The first one must carry the
 * sequence and picture parameter sets (a key frame); frames before it are
 * refused. Each frame is presented at its place in display order (its
 * picture order count), so it may reach the file only once the frames that
 * can come before it in display order have been given, or at
 * kq3gp_clean. 0 on success. */
P3GPP_API int32_t kq3gp_inputdata(void* hWriter, const uint8_t* pData, int32_t nLen);

/* Finishes the file and releases the instance. A file that took no frame
 * is removed. */
P3GPP_API void kq3gp_clean(void* hWriter);

typedef void* (*Kq3gpInitFn)(const char*);
typedef int32_t (*DecSpsFn)(const uint8_t*, int32_t, int32_t*, int32_t*);
typedef int32_t (*Kq3gpSetParamFn)(void*, int32_t, int32_t, int32_t, int64_t, int32_t, int32_t);
typedef int32_t (*Kq3gpInputDataFn)(void*, const uint8_t*, int32_t);
typedef void (*Kq3gpCleanFn)(void*);

#ifdef __cplusplus
}
#endif

#endif
