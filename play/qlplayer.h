/*
 * libqlplayer: playback of surveillance recordings and live streams.
 *
 * PORTS. The host drives up to 101 playback ports, numbered 0..100, through
 * the flat QL_PLAY_* interface below. A port is used in this order:
 *
 *   open   QL_PLAY_OpenFile, or QL_PLAY_OpenStream (the host then pushes the
 *          stream's bytes with QL_PLAY_InputData once the port plays);
 *   play   QL_PLAY_Play, with a window or without one (callbacks only);
 *          pause, speed, steps, seeks, snapshots and queries while it plays;
 *   stop   QL_PLAY_Stop: ends the port's threads and frees its player;
 *   close  QL_PLAY_CloseFile or QL_PLAY_CloseStream.
 *
 * A port holds one input at a time: close it before opening another, and
 * stop it before closing. Settings made on the port's output (display
 * regions, volume, overlay), its callbacks and its window messages outlive
 * stop and close, except the decode callback (QL_PLAY_Stop clears it) and
 * the watermark callback (kept with the player). QL_PLAY_CreateFile and QL_PLAY_CreateStream pick a free port of 1..100
 * themselves. Stop and close every port before the library is unloaded.
 *
 * RESULTS. Exports return 1 for success and 0 for failure unless their
 * comment says otherwise; queries return the value asked for, and 0 (0.0 for
 * a float) when they fail. A port outside 0..100 always fails. Times are in
 * milliseconds unless a comment says seconds. QL_PLAY_GetLastError tells some
 * reasons of a failure (below).
 *
 * THREADS AND CALLBACKS. Every export may be called from any thread, and
 * from inside any callback. Callbacks run on the library's threads: the
 * comment of each callback type says which. The library holds none of its
 * port locks while a callback runs, so a callback may call any export; the
 * one it cannot complete is QL_PLAY_Stop of its own port from that port's
 * play or clock thread (a thread cannot wait for itself): that call returns
 * 0 at once, so stop the port from another thread (the file-end callback's
 * thread is not one of the port's own). A locked export (open, close, play,
 * input, sound, QL_PLAY_SetParam) called on a port's own thread while that
 * port is being stopped gives up and returns 0. Buffers handed to a callback
 * belong to the library and are valid only during the call: copy what you
 * keep. Callbacks should return quickly; pictures and sound wait for them.
 *
 * PACING. A play clock presents the pictures of a file at the stream's frame
 * rate, changed by QL_PLAY_Fast / QL_PLAY_Slow and QL_PLAY_ChangeRate; a
 * stream port is paced by its frame rate when QL_PLAY_SetStreamOpenMode set
 * a non-zero mode before QL_PLAY_Play, otherwise by how many pictures are
 * waiting (QL_PLAY_AdjustFluency). A decode callback changes this: when one
 * is registered at QL_PLAY_Play and QL_PLAY_SetDecCBStream is at 3 (the
 * default; QL_PLAY_Stop sets it back to 3), the port runs WITHOUT a clock:
 * every picture and sound block goes to the decode callback as fast as the
 * play thread decodes it (a 20 s file can be through in half a second),
 * nothing is drawn, and QL_PLAY_CatchPic and QL_PLAY_RefreshPlay have no
 * picture. To receive decoded pictures at the playing pace, call
 * QL_PLAY_SetDecCBStream(port, 1) before QL_PLAY_Play (pictures to the
 * callback, sound played), or 2 (sound to the callback, pictures shown).
 *
 * LAST ERROR. QL_PLAY_GetLastError(port) gives one of four codes, kept per
 * port: the code of the last call that recorded one. A call that succeeds
 * never clears it, and most failures record nothing, so a code may be that of
 * an earlier call; it answers 0 for a port outside 0..100 (whose calls record
 * nothing). It cannot tell why a file did not open, a seek was refused, the
 * stream ring was full or a frame did not decode.
 *   QL_ERR_ORDER (2)        the port lacked the player, source or output the
 *                           call needs: not opened yet, or already stopped or
 *                           closed;
 *   QL_ERR_PARA_OVER (1)    QL_PLAY_SetPlayingBufNum or QL_PLAY_SetSvc got an
 *                           argument out of range;
 *   QL_ERR_ALLOC_MEMORY (6) the port's objects could not be made;
 *   QL_ERR_NONE (0)         none of these happened since the library loaded.
 *
 * WINDOWS. On the X display a window handle (HWND) is an X window id; a host
 * without a display passes headless windows of qlplayer_host.h.
 *
 * Linux x86_64 notes: integers stay 32-bit as on the original 32-bit Windows
 * interface; handles, pointers and user values are pointer-sized. Where the
 * Windows interface carried a window handle inside a 32-bit integer, the type
 * here is widened to a pointer-sized one. The ordinal of each export on the
 * original interface is given in its comment.
 */
#ifndef QLPLAYER_H
#define QLPLAYER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ types */

/* The interface's own names of its types; every declaration below uses
 * them, so a host may do without the Windows names. */
typedef int32_t QL_BOOL;
typedef int32_t QL_LONG;
typedef uint32_t QL_DWORD;
typedef uint32_t QL_UINT;
typedef uint32_t QL_COLORREF;
typedef uint16_t QL_WORD;
typedef uint8_t QL_BYTE;
typedef struct QL_HWND__* QL_HWND;     /* a headless window, or an X window id */
typedef struct QL_HDC__* QL_HDC;       /* a device context, valid during a draw call */
typedef struct QL_HANDLE__* QL_HANDLE; /* an opaque object handle */
typedef struct QL_RECT {
    QL_LONG left;
    QL_LONG top;
    QL_LONG right;
    QL_LONG bottom;
} QL_RECT;

/* The same types under their Windows names. A host that has types of these
 * names already defines QL_NO_WIN32_TYPES before including this header and
 * uses the QL_ names. X11's <X11/Xmd.h> (included by <X11/Xproto.h>) has a
 * one-byte BOOL and BYTE: included before this header, it keeps them, and
 * this interface's BOOL values are then held in QL_BOOL; included after it,
 * it needs QL_NO_WIN32_TYPES. */
#if !defined(QL_NO_WIN32_TYPES) && !defined(QL_WIN_TYPES_DEFINED)
#define QL_WIN_TYPES_DEFINED
#ifndef XMD_H
typedef QL_BOOL BOOL;
typedef QL_BYTE BYTE;
#endif
typedef QL_LONG LONG;
typedef QL_DWORD DWORD;
typedef QL_UINT UINT;
typedef QL_COLORREF COLORREF;
typedef QL_WORD WORD;
typedef QL_HWND HWND;
typedef QL_HDC HDC;
typedef QL_HANDLE HANDLE;
typedef QL_RECT RECT;
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Calling convention of exports and callbacks: the platform default here. */
#define QL_CALL

#if defined(QLPLAYER_BUILD)
#define QL_API __attribute__((visibility("default")))
#else
#define QL_API
#endif

/* -------------------------------------------------------------- constants */

#define QL_MAX_PORT 100 /* ports are 0..QL_MAX_PORT */
#define QL_PORT_COUNT 101
#define QL_SDK_VERSION 0x05020006u
#define QL_FILE_HEAD_LENGTH 128u

/* QL_PLAY_GetLastError (see LAST ERROR above) */
#define QL_ERR_NONE 0         /* no error */
#define QL_ERR_PARA_OVER 1    /* a parameter is out of its range */
#define QL_ERR_ORDER 2        /* the port lacks the player, source or output the call needs */
#define QL_ERR_ALLOC_MEMORY 6 /* memory for the port's objects ran out */

/* QL_PLAY_GetCaps: bits 0..6 are always set. */
#define QL_CAPS_BASE 0x7Fu
#define QL_CAPS_SSE 0x80u
#define QL_CAPS_MMX 0x100u

/* DecFrameInfo.nType */
#define QL_T_YV12 3      /* planar 4:2:0: Y, then U, then V */
#define QL_T_AUDIO8 100  /* 8 bits per sample, one channel */
#define QL_T_AUDIO16 101 /* other sample widths, one channel */
#define QL_T_AUDIO8_MULTI 200
#define QL_T_AUDIO16_MULTI 201

/* QL_PLAY_SetDecCBStream: what the decode callback receives instead of
 * being shown or played. */
#define QL_DECCB_VIDEO 1
#define QL_DECCB_AUDIO 2
#define QL_DECCB_BOTH 3

/* QL_PLAY_StartDataRecord */
#define QL_RECORD_AVI 1
#define QL_RECORD_3GP 2
#define QL_RECORD_RAW 0 /* any other value: a raw copy of the input bytes */

/* QL_PLAY_GetKeyFramePos and friends, QL_PLAY_SetMDRange */
#define QL_BY_FRAMENUM 1
#define QL_BY_FRAMETIME 2

/* QL_PLAY_ResetBuffer / QL_PLAY_GetBufferValue buffer types */
#define QL_BUF_VIDEO_SRC 1
#define QL_BUF_AUDIO_SRC 2
#define QL_BUF_VIDEO_RENDER 3
#define QL_BUF_AUDIO_RENDER 4

/* QL_PLAY_SetParam types */
#define QL_PARAM_WAIT_VBLANK 1      /* BYTE: 1 waits for the vertical blank */
#define QL_PARAM_DEST_OFFSET 4      /* QL_DEST_OFFSET */
#define QL_PARAM_KEEP_ASPECT 5      /* BYTE: 1 keeps the picture's aspect ratio */
#define QL_PARAM_SVC 10             /* QL_SVC_PARAM */
#define QL_PARAM_DECODE_KEY 11      /* DecodeKeyRecord */
#define QL_PARAM_DECODE_KEY_TEXT 12 /* zero-terminated key text, at most 1,023 characters */
#define QL_PARAM_PASSWORD_CB 13     /* QL_CALLBACK_PARAM with a NeedDecodePasswordCallbackFun */
#define QL_PARAM_EXTENSION_CB 14    /* QL_CALLBACK_PARAM with an ExtensionInfoCallbackFun */

/* QL_PLAY_QueryInfo commands */
#define QL_QUERY_FRAME_TIME 1 /* six int32: year, month, day, hour, minute, second */
#define QL_QUERY_FRAME_RATE 2 /* one int32 */

/* ------------------------------------------------------ exchanged records */

/* What the decode callback receives with each picture or sound block. */
typedef struct {
    QL_LONG nWidth;     /* picture width; 0 for sound */
    QL_LONG nHeight;    /* picture height; 0 for sound */
    QL_LONG nStamp;     /* played time in milliseconds */
    QL_LONG nType;      /* QL_T_* */
    QL_LONG nFrameRate; /* presentation rate of pictures, or the sample rate in Hz */
} DecFrameInfo;

/* Codec numbers, as DemuxFrameInfo.nEncodeType and recorded files carry
 * them: video 1 to 6, sound QL_CODEC_PCM and above. Other sound numbers
 * come from files as they stand. */
#define QL_CODEC_MPEG4 1
#define QL_CODEC_H264 2
#define QL_CODEC_UNDECODED 3 /* video that is never decoded */
#define QL_CODEC_SVAC 5
#define QL_CODEC_SVAC_RESET 6 /* SVAC whose decoder restarts on every switch to it */
#define QL_CODEC_PCM 7        /* copied as it comes; 8-bit unless the rate code says otherwise */
#define QL_CODEC_PCM16 12     /* 16-bit PCM, whole samples only */
#define QL_CODEC_ALAW 14      /* G.711 A-law */
#define QL_CODEC_WAVE_PCM 15  /* PCM of AVI files */
#define QL_CODEC_ULAW 22      /* G.711 mu-law */
#define QL_CODEC_TALK_PCM 30  /* 8-bit PCM, as the talk port (100) frames the sound pushed to it */
#define QL_CODEC_STEREO 31    /* two channels, not decoded */

/* What the demultiplexed-frame callback receives with each frame. */
typedef struct {
    QL_LONG nType;       /* 1 video, 2 audio */
    QL_LONG nSubType;    /* video: 1 I, 2 P, 3 B; audio: the format's sub type + 1 */
    QL_LONG nEncodeType; /* QL_CODEC_* */
    QL_LONG nFrameNum;   /* P-frames since the last I-frame */
    QL_LONG nWidth;      /* size of the last I-frame */
    QL_LONG nHeight;
    QL_LONG nFrameRate; /* frame rate of the last I-frame */
    QL_LONG nYear;
    QL_LONG nMonth;
    QL_LONG nDay;
    QL_LONG nHour;
    QL_LONG nMinute;
    QL_LONG nSecond;
    QL_LONG nTimeStamp; /* milliseconds */
    QL_LONG nBitsPerSample;
    QL_LONG nSamplesPerSec;
} DemuxFrameInfo;

/* A key frame found by QL_PLAY_GetKeyFramePos / QL_PLAY_GetNextKeyFramePos. */
typedef struct {
    QL_DWORD nFilePos;   /* byte position in the file (its low 32 bits) */
    QL_DWORD nFrameNum;  /* frame number from the start of the file */
    QL_DWORD nFrameTime; /* milliseconds from the file's begin time */
} KeyFramePos;

/* The key-frame index block of QL_PLAY_GetRefValue / QL_PLAY_SetRefValue is
 * a KeyFrameIndexHeader followed by KeyFrameIndexEntry records, all fields
 * little-endian. Times are packed local times: bits 0-5 second, 6-11 minute,
 * 12-16 hour, 17-21 day, 22-25 month (1-12), 26-31 year minus 2000. */
typedef struct {
    QL_DWORD nBeginTime;
    QL_DWORD nEndTime;
    QL_DWORD nTotalFrames;
    QL_DWORD nHeadOffset;
    QL_DWORD nFormatType; /* 0 none, 1 FD, 2 AVI, 3 F2, 4 ASF, 5 KQAV, 6 FC */
} KeyFrameIndexHeader;

typedef struct {
    QL_DWORD nFilePos;
    QL_DWORD nFrameSize;
    QL_DWORD nFrameNum;
    QL_DWORD nFrameRate;
    QL_DWORD nTime;
} KeyFrameIndexEntry;

/* QL_PLAY_SetParam type 11. The first 20 bytes of key are the SVAC key
 * record: 16 bytes of AES-128 key, a region-drawing flag byte, an
 * enhancement flag byte and 2 unused bytes. */
typedef struct {
    QL_LONG nValue1;
    QL_LONG nValue2;
    char key[1024];
} DecodeKeyRecord;

/* QL_PLAY_SetParam type 4 */
typedef struct {
    QL_LONG bEnable;
    QL_LONG nLeft;
    QL_LONG nBottom;
    QL_LONG nRight;
    QL_LONG nTop;
} QL_DEST_OFFSET;

/* QL_PLAY_SetParam type 10 (the window is pointer-sized on this platform) */
typedef struct {
    QL_LONG nMode; /* SVC mode 0..2 */
    QL_HWND hWnd;  /* second window, used by mode 2 */
} QL_SVC_PARAM;

/* QL_PLAY_SetParam types 13 and 14 */
typedef struct {
    void* pfn;
    void* pUserData;
} QL_CALLBACK_PARAM;

/* -------------------------------------------------------------- callbacks */

/* Every callback gets the user value given with its registration last, and
 * (all but the talk and watermark callbacks) the port first. Registering a
 * null function switches a callback off; a new registration replaces the
 * old one, which may still be called once by a firing already under way.
 * The threads named are the port's:
 *   play thread   reads, parses and decodes the port's input;
 *   clock threads present the clock-paced pictures at their time (the
 *                 clock's timer thread) and a stream's sound (its audio
 *                 thread).
 * A picture callback runs on the clock thread for clock-paced pictures, and
 * on the play thread for the first picture after QL_PLAY_Play, for the
 * stills of frame seeks and single steps back, and for every picture of a
 * port without clock (PACING above). */

/* Decoded pictures and sound blocks (QL_PLAY_SetDecCallBack), taken instead
 * of being shown or played as QL_PLAY_SetDecCBStream chooses. A picture is
 * planar 4:2:0 (QL_T_YV12): Y of nWidth x nHeight bytes, then U and V of a
 * quarter of that each, nSize bytes in all; a sound block is PCM, nType one
 * of QL_T_AUDIO*. nFrames counts the pictures shown on the port so far. pBuf
 * and pFrameInfo are valid during the call. Thread: a picture callback's
 * (above); sound on the play thread for files and ports without clock, on
 * the clock's audio thread for streams. */
typedef void(QL_CALL* DecCallBack)(QL_LONG nPort, QL_BYTE* pBuf, QL_LONG nSize, DecFrameInfo* pFrameInfo,
                                   QL_LONG nFrames, void* pUserData);
/* Each picture before it is shown (planar 4:2:0, nSize bytes, valid during
 * the call); nStamp is the played time in ms, nType 3. A picture
 * callback's thread. */
typedef void(QL_CALL* DisplayCallBack)(QL_LONG nPort, QL_BYTE* pBuf, QL_LONG nSize, QL_LONG nWidth, QL_LONG nHeight,
                                       QL_LONG nStamp, QL_LONG nType, void* pUserData);
/* Drawing hook, after each picture drawn into the port's window; hDc is
 * valid only during the call. A picture callback's thread. */
typedef void(QL_CALL* DrawFun)(QL_LONG nPort, QL_HDC hDc, void* pUserData);
/* The key-frame index of the opened file is ready. On the port's index
 * thread, or inside QL_PLAY_OpenFile on the host's thread when an index
 * block was imported with QL_PLAY_SetRefValue. */
typedef void(QL_CALL* FileRefDoneCallBack)(QL_LONG nPort, void* pUserData);
/* The stream ring holds no more than the threshold: nBufSize bytes still
 * wait. Fires once per arming (QL_PLAY_ResetSourceBufFlag arms it again, as
 * does every QL_PLAY_Play); on a file port it fires on the first pass. On
 * the play thread. */
typedef void(QL_CALL* SourceBufCallBack)(QL_LONG nPort, QL_DWORD nBufSize, void* pUserData, void* pReserved);
/* Each sound block before it is played (PCM, nSize bytes, valid during the
 * call); nStamp is the played time in ms. nType is the sound type code of
 * DecFrameInfo: QL_T_AUDIO8 (100) for 8-bit sound, QL_T_AUDIO16 (101)
 * otherwise. On the play thread for files, on the clock's audio thread
 * for streams. */
typedef void(QL_CALL* AudioCallBack)(QL_LONG nPort, QL_BYTE* pAudioBuf, QL_LONG nSize, QL_LONG nStamp, QL_LONG nType,
                                     void* pUserData);
/* Stored by QL_PLAY_SetVerifyCallBack and never called. */
typedef void(QL_CALL* VerifyCallBack)(QL_LONG nPort, void* pInfo, QL_DWORD nValue, void* pUserData);
/* The picture size changed (QL_PLAY_GetPictureSize has the new one). A
 * picture callback's thread. */
typedef void(QL_CALL* EncTypeChangeCallBack)(QL_LONG nPort, void* pUserData);
/* The end of the file was reached and its last picture shown; once per
 * reaching (a seek allows another). On a short thread of its own, from
 * which the port may be stopped and closed. The port keeps playing: a file
 * that grows is read on. */
typedef void(QL_CALL* FileEndCallBack)(QL_LONG nPort, void* pUserData);
/* Each demultiplexed frame as it stands in the input, header included
 * (pBuf, nSize and pParam valid during the call); pReserved is null. On
 * the play thread, before the frame is decoded. */
typedef void(QL_CALL* DemuxCallBack)(QL_LONG nPort, QL_BYTE* pBuf, QL_LONG nSize, DemuxFrameInfo* pParam,
                                     void* pReserved, void* pUserData);
/* The SVAC decoder lacks a usable key: nReason 1 the first time since the
 * decoder was opened, 2 every later time. A key given inside the call
 * (QL_PLAY_SetDecodePassword, QL_PLAY_SetParam 11 or 12) decodes the same
 * frame. On the play thread. */
typedef void(QL_CALL* NeedDecodePasswordCallbackFun)(QL_LONG nPort, QL_LONG nReason, void* pUserData);
/* Extension text of an SVAC stream, zero-terminated, valid during the
 * call. On the play thread. */
typedef void(QL_CALL* ExtensionInfoCallbackFun)(QL_LONG nPort, const char* pInfo, void* pUserData);
/* One captured microphone block (talk capture), nLen bytes of PCM valid
 * during the call. On a thread of the talk recorder's own. */
typedef void(QL_CALL* AudioRecordCallBack)(QL_BYTE* pData, QL_DWORD nLen, void* pUserData);
/* Watermark and private data: nType 0 a text data frame, 1 a frame of codec
 * 3; nSize and nSize2 are both the payload length, nFlag is 1. pBuf is valid
 * during the call. On the play thread. */
typedef void(QL_CALL* WaterMarkCallBack)(QL_BYTE* pBuf, QL_LONG nType, QL_LONG nSize, QL_LONG nSize2, QL_LONG nFlag,
                                         void* pUserData);

/* ---------------------------------------------------------------- exports */

/* ===== Opening, playing and closing ===== */

/* Files. QL_PLAY_OpenFile opens a recording (a path of at most 515 bytes,
 * '/' or '\' between folders) on a port that holds no input: 0 when the file
 * cannot be read or has 1,024 bytes or less. Its container is recognised by
 * its first bytes; a file of no known container still opens, and plays by
 * what its bytes hold. The key-frame index is built on a thread of its own
 * only when QL_PLAY_SetFileRefCallBack was registered before the open (or a
 * block was imported with QL_PLAY_SetRefValue). QL_PLAY_CloseFile closes a
 * port's file; stop the port first. 0 when the port holds no input, and
 * when it holds a stream (which is closed all the same).
 * QL_PLAY_CreateFile opens the file on the first free port of 1..100 and
 * returns that port, or 0 (no port free, or the open failed; the port is
 * then free again); QL_PLAY_DestroyFile closes such a port and frees it. */
QL_API QL_BOOL QL_CALL QL_PLAY_OpenFile(QL_LONG nPort, const char* sFileName); /* 3 */
QL_API QL_BOOL QL_CALL QL_PLAY_CloseFile(QL_LONG nPort);                       /* 4 */
QL_API QL_LONG QL_CALL QL_PLAY_CreateFile(const char* sFileName);              /* 105 */
QL_API QL_BOOL QL_CALL QL_PLAY_DestroyFile(QL_LONG nPort);                     /* 106 */

/* Streams. QL_PLAY_OpenStream makes the port's stream ring of nBufPoolSize
 * bytes (51,200 to 102,400,000) on a port that holds no input; the head
 * bytes (pFileHeadBuf, nSize) are not needed and not read. The stream's
 * format is recognised from the bytes pushed. The Ex forms are the same
 * calls. QL_PLAY_CreateStream opens a stream on the first free port of
 * 1..100 and returns it, or 0; QL_PLAY_DestroyStream closes and frees it. */
QL_API QL_BOOL QL_CALL QL_PLAY_OpenStream(QL_LONG nPort, QL_BYTE* pFileHeadBuf, QL_DWORD nSize,
                                          QL_DWORD nBufPoolSize); /* 17 */
QL_API QL_BOOL QL_CALL QL_PLAY_OpenStreamEx(QL_LONG nPort, QL_BYTE* pFileHeadBuf, QL_DWORD nSize,
                                            QL_DWORD nBufPoolSize); /* 75 */
QL_API QL_BOOL QL_CALL QL_PLAY_CloseStream(QL_LONG nPort);          /* 19 */
QL_API QL_BOOL QL_CALL QL_PLAY_CloseStreamEx(QL_LONG nPort);        /* 76 */
QL_API QL_LONG QL_CALL QL_PLAY_CreateStream(QL_DWORD nBufPoolSize); /* 107 */
QL_API QL_BOOL QL_CALL QL_PLAY_DestroyStream(QL_LONG nPort);        /* 108 */

/* Pushing stream bytes, once the stream port plays (before QL_PLAY_Play the
 * call fails). The bytes are copied: pBuf is the host's again when the call
 * returns. 1 when all nSize bytes were taken, 0 when the ring has no room for
 * them (none are taken: offer them again later) or the port does not play.
 * The Ex form takes the nSize bytes from pBuf + nOffset. The Video and Audio
 * forms push the same way and switch the port to playing only that kind of
 * the stream's frames. On port 100 every pushed block is raw sound: 8-bit
 * PCM, 8,000 Hz, mono, up to 4,096 bytes a block (a larger block is not
 * played). */
QL_API QL_BOOL QL_CALL QL_PLAY_InputData(QL_LONG nPort, QL_BYTE* pBuf, QL_DWORD nSize);                     /* 18 */
QL_API QL_BOOL QL_CALL QL_PLAY_InputDataEx(QL_LONG nPort, QL_BYTE* pBuf, QL_DWORD nOffset, QL_DWORD nSize); /* 350 */
QL_API QL_BOOL QL_CALL QL_PLAY_InputVideoData(QL_LONG nPort, QL_BYTE* pBuf, QL_DWORD nSize);                /* 77 */
QL_API QL_BOOL QL_CALL QL_PLAY_InputAudioData(QL_LONG nPort, QL_BYTE* pBuf, QL_DWORD nSize);                /* 78 */
/* Empties the stream ring and drops what was parsed from it; the stream's
 * format is recognised again from the next bytes. Needs a player. */
QL_API QL_BOOL QL_CALL QL_PLAY_ResetSourceBuffer(QL_LONG nPort); /* 50 */
/* Bytes waiting in the stream ring (0 for a file). */
QL_API QL_DWORD QL_CALL QL_PLAY_GetSourceBufferRemain(QL_LONG nPort); /* 49 */
/* The stream pacing the next QL_PLAY_Play takes (PACING above): non-zero
 * paces a stream by its frame rate, 0 (the default) by the pictures
 * waiting. Kept per port; the setter makes the port's objects. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetStreamOpenMode(QL_LONG nPort, QL_DWORD nMode); /* 34 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetStreamOpenMode(QL_LONG nPort);                /* 44 */

/* Starts playing the port's open file or stream, the pictures shown in hWnd
 * (null: no window, callbacks only). 0 with QL_ERR_ORDER when the port holds
 * no input. On a port that plays already it resumes instead: normal speed
 * again, single-step mode left, a pause kept. */
QL_API QL_BOOL QL_CALL QL_PLAY_Play(QL_LONG nPort, QL_HWND hWnd); /* 5 */
/* Stops the port: its threads end and are waited for, sound and window are
 * let go, the decode callback is cleared and QL_PLAY_SetDecCBStream set back
 * to 3, and the player (with its watermark callback) is freed. The input
 * stays open; the next QL_PLAY_Play of a file starts from its beginning. 0 with
 * QL_ERR_ORDER when the port has no player, and 0 on the port's own play
 * or clock thread (THREADS AND CALLBACKS). */
QL_API QL_BOOL QL_CALL QL_PLAY_Stop(QL_LONG nPort); /* 6 */
/* nPause non-zero pauses (the picture shown stays), 0 resumes; in
 * single-step mode 0 leaves the port stepping (QL_PLAY_Play resumes it).
 * Asked before the first QL_PLAY_Play, a pause applies from its start. */
QL_API QL_BOOL QL_CALL QL_PLAY_Pause(QL_LONG nPort, QL_DWORD nPause); /* 7 */
/* One speed step up or down: 1/25, 3/25, 6/25, 12/25, normal, 2, 4, 6 and 8
 * times the normal speed. 0 beyond either end. Sound plays at normal speed
 * only. QL_PLAY_Play returns to normal speed. */
QL_API QL_BOOL QL_CALL QL_PLAY_Fast(QL_LONG nPort); /* 8 */
QL_API QL_BOOL QL_CALL QL_PLAY_Slow(QL_LONG nPort); /* 9 */
/* Single steps. QL_PLAY_OneByOne enters single-step mode and shows the next
 * picture, one per call. QL_PLAY_OneByOneBack (and QL_PLAY_BackOne, the same
 * call) shows the picture before the one shown, through the key-frame index:
 * 0 without a ready index or at the first frame. QL_PLAY_Play leaves the
 * mode. QL_PLAY_Back does nothing (1). */
QL_API QL_BOOL QL_CALL QL_PLAY_OneByOne(QL_LONG nPort);     /* 10 */
QL_API QL_BOOL QL_CALL QL_PLAY_OneByOneBack(QL_LONG nPort); /* 55 */
QL_API QL_BOOL QL_CALL QL_PLAY_BackOne(QL_LONG nPort);      /* 25 */
QL_API QL_BOOL QL_CALL QL_PLAY_Back(QL_LONG nPort);         /* 24 */
/* Writes what the port plays from now on to sFileName (its folders are
 * made): nDataType QL_RECORD_AVI converts into an AVI file (pictures encoded
 * as MPEG-4), QL_RECORD_3GP into a 3GP file (H.264 frames as they are), any
 * other value copies the input bytes as they are read. 0 when the port holds
 * no input, and for a raw copy or 3GP when the file cannot be made (an AVI
 * file that cannot be made is not written, and the call returns 1).
 * QL_PLAY_StopDataRecord finishes the file (1); a stop finishes it too. */
QL_API QL_BOOL QL_CALL QL_PLAY_StartDataRecord(QL_LONG nPort, const char* sFileName, int nDataType); /* 96 */
QL_API QL_BOOL QL_CALL QL_PLAY_StopDataRecord(QL_LONG nPort);                                        /* 97 */

/* ===== Positioning and queries =====
 * A seek is carried out by the play thread shortly after the call returns;
 * a second seek before then replaces the first. Frame-exact seeks, frame
 * numbers and index times need the file's key-frame index (built when
 * QL_PLAY_SetFileRefCallBack was registered before QL_PLAY_OpenFile, ready
 * when that callback fires); without it positions go by the share of the
 * file's bytes. A stream has no index and no length. */

/* fRelativePos 0.0 to 1.0 of the file: with the index the frame at that
 * share of its frames, without it that share of its bytes (above 1.0 taken
 * as 1.0 there). 0 for a negative or NaN position. QL_PLAY_GetPlayPos gives
 * the position the same way (0.0 on failure). */
QL_API QL_BOOL QL_CALL QL_PLAY_SetPlayPos(QL_LONG nPort, float fRelativePos); /* 11 */
QL_API float QL_CALL QL_PLAY_GetPlayPos(QL_LONG nPort);                       /* 12 */
/* nTime in ms from the file's start, at most its length; the port must have
 * played. With the index the frame at that time; without it the time's
 * share of the file's length (a stream admits only 0). */
QL_API QL_BOOL QL_CALL QL_PLAY_SetPlayedTimeEx(QL_LONG nPort, QL_DWORD nTime); /* 32 */
/* The played time: with the index the time of the frame shown, in whole
 * seconds (Ex: times 1000); without it, from the recorded clock of the frames
 * decoded, in ms (Ex) or seconds. */
QL_API QL_DWORD QL_CALL QL_PLAY_GetPlayedTimeEx(QL_LONG nPort); /* 31 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetPlayedTime(QL_LONG nPort);   /* 22 */
/* Pictures shown since the play began. */
QL_API QL_DWORD QL_CALL QL_PLAY_GetPlayedFrames(QL_LONG nPort); /* 23 */
/* Frame numbers from 0, through the index: QL_PLAY_SetCurrentFrameNum seeks
 * to the frame while the port plays (0 without an index or beyond the last
 * frame), shows it at once and plays on from it (a paused port stays
 * paused); QL_PLAY_GetCurrentFrameNum is the number of the frame shown last,
 * or without an index the count of pictures shown. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetCurrentFrameNum(QL_LONG nPort, QL_DWORD nFrameNum); /* 57 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetCurrentFrameNum(QL_LONG nPort);                    /* 33 */
/* Pictures presented per second. */
QL_API QL_DWORD QL_CALL QL_PLAY_GetCurrentFrameRate(QL_LONG nPort); /* 30 */
/* A fixed presentation rate of 1 to 250 pictures a second (no sound then);
 * 0 returns to the stream's own rate. 0 for other values. */
QL_API QL_BOOL QL_CALL QL_PLAY_ChangeRate(QL_LONG nPort, int nRate); /* 99 */
/* The file's length in seconds and its frame count: from the index once it is
 * ready, until then from a look at the file's head and tail (0 when unknown,
 * and for a stream). */
QL_API QL_DWORD QL_CALL QL_PLAY_GetFileTime(QL_LONG nPort);        /* 21 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetFileTotalFrames(QL_LONG nPort); /* 29 */
/* The key frame at or before nValue (GetKeyFramePos) or the one after it
 * (GetNextKeyFramePos); nType QL_BY_FRAMENUM (nValue a frame number) or
 * QL_BY_FRAMETIME (nValue in ms). 0 while the index is not ready. */
QL_API QL_BOOL QL_CALL QL_PLAY_GetKeyFramePos(QL_LONG nPort, QL_DWORD nValue, QL_DWORD nType,
                                              KeyFramePos* pFramePos); /* 58 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetNextKeyFramePos(QL_LONG nPort, QL_DWORD nValue, QL_DWORD nType,
                                                  KeyFramePos* pFramePos); /* 59 */
/* Exports the key-frame index as a block (KeyFrameIndexHeader, then the
 * entries). *pSize is the capacity of pBuffer; it receives the block's size,
 * and a null or too small buffer gets that size and 0: ask for the size once
 * the index is ready, then again with a buffer. Before the index is ready the
 * block has the header alone. */
QL_API QL_BOOL QL_CALL QL_PLAY_GetRefValue(QL_LONG nPort, QL_BYTE* pBuffer, QL_DWORD* pSize); /* 73 */
/* Imports a block made by QL_PLAY_GetRefValue of the same file, before
 * QL_PLAY_OpenFile of it: the open then needs no index thread and calls the
 * index-ready callback before it returns. 0 for a block that does not read
 * as one. The bytes are copied. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetRefValue(QL_LONG nPort, const QL_BYTE* pBuffer, QL_DWORD nSize); /* 74 */
/* Motion search over the motion grids behind the key frames (FD files with
 * an index). QL_PLAY_SetMDRange sets the rectangle of grid cells (clipped to
 * the picture's grid; 0 for a null rectangle) and the range from nValueBegin
 * to nValueEnd by frame number or time (nType as above);
 * QL_PLAY_SetMDThreShold the level a cell must reach, 0 to 255 (0 above).
 * QL_PLAY_GetMDPosition searches from frame nFrame backwards (dwDirection 0)
 * or forwards and returns the frame number of the next key frame with
 * motion, its level in *pMDValue; 0 when there is none. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetMDRange(QL_LONG nPort, QL_RECT* pRect, QL_DWORD nValueBegin, QL_DWORD nValueEnd,
                                          QL_DWORD nType);                         /* 91 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetMDThreShold(QL_LONG nPort, QL_DWORD nThreShold); /* 92 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetMDPosition(QL_LONG nPort, QL_DWORD dwDirection, QL_DWORD nFrame,
                                              QL_DWORD* pMDValue); /* 93 */
/* Buffers by QL_BUF_*: ResetBuffer QL_BUF_VIDEO_SRC empties a stream's ring,
 * QL_BUF_VIDEO_RENDER drops the pictures waiting to be shown (other types do
 * nothing; QL_BUF_AUDIO_SRC gives 0). GetBufferValue: the bytes in a
 * stream's ring for the two source types (0 for a file), the pictures
 * waiting for QL_BUF_VIDEO_RENDER, 0 for others. */
QL_API QL_BOOL QL_CALL QL_PLAY_ResetBuffer(QL_LONG nPort, QL_DWORD nBufType);     /* 82 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetBufferValue(QL_LONG nPort, QL_DWORD nBufType); /* 83 */
/* The size of the picture shown last (both pointers needed). */
QL_API QL_BOOL QL_CALL QL_PLAY_GetPictureSize(QL_LONG nPort, QL_LONG* pWidth, QL_LONG* pHeight); /* 40 */
/* cmdType QL_QUERY_FRAME_TIME writes the recorded time of the frame shown
 * last as six int32 (year, month, day, hour, minute, second), 24 bytes;
 * QL_QUERY_FRAME_RATE the stream's frame rate as one little-endian int32.
 * *returnlen receives the length needed, and buf is written only when buflen
 * holds it; 1 also then (ask again with a larger buffer). Other commands
 * write nothing and return 1. */
QL_API QL_BOOL QL_CALL QL_PLAY_QueryInfo(QL_LONG nPort, int cmdType, char* buf, int buflen, int* returnlen); /* 101 */

/* ===== Display, sound and settings ===== */

/* Volume 0..0xFFFF, the same for every port (it is the process-wide volume
 * of the sound devices); it takes effect while the port plays (1 also when
 * the port does not play, and nothing changes). */
QL_API QL_BOOL QL_CALL QL_PLAY_SetVolume(QL_LONG nPort, QL_WORD nVolume); /* 14 */
QL_API QL_WORD QL_CALL QL_PLAY_GetVolume(QL_LONG nPort);                  /* 47 */
/* Sound is off until asked for, on a port with a player (after its open).
 * Exclusive: QL_PLAY_PlaySound switches the port's sound on and the previous
 * exclusive port's off (0 while any port plays shared sound; 1 and nothing
 * changes on a port without a player); QL_PLAY_StopSound switches the
 * exclusive port's off. Shared: any number of ports at once
 * (QL_PLAY_PlaySoundShare, 0 while an exclusive port is set), each off with
 * QL_PLAY_StopSoundShare. QL_PLAY_Stop switches a port's sound off. */
QL_API QL_BOOL QL_CALL QL_PLAY_PlaySound(QL_LONG nPort);      /* 16 */
QL_API QL_BOOL QL_CALL QL_PLAY_StopSound(void);               /* 15 */
QL_API QL_BOOL QL_CALL QL_PLAY_PlaySoundShare(QL_LONG nPort); /* 42 */
QL_API QL_BOOL QL_CALL QL_PLAY_StopSoundShare(QL_LONG nPort); /* 43 */
/* The port's sound gain, -100..100: each sample times (100 + n) / 100; 0
 * outside the range. */
QL_API QL_BOOL QL_CALL QL_PLAY_AdjustWaveAudio(QL_LONG nPort, QL_LONG nCoefficient); /* 84 */
/* Talk capture, one for the process: records from the microphone
 * (QLPLAYER_AUDIO_IN chooses it) at nSamplesPerSec, 8 or 16 bits, mono, and
 * hands pProc blocks of nLength bytes (320 to 4,096, else 4,096). 0 when it
 * is open already or no device opens. QL_PLAY_CloseAudioRecord ends it (0
 * when none was ever opened). */
QL_API QL_BOOL QL_CALL QL_PLAY_OpenAudioRecord(AudioRecordCallBack pProc, QL_LONG nBitsPerSample,
                                               QL_LONG nSamplesPerSec, QL_LONG nLength, QL_LONG nReserved,
                                               void* pUserData); /* 102 */
QL_API QL_BOOL QL_CALL QL_PLAY_CloseAudioRecord(void);           /* 103 */
/* Display regions, kept across stops. Region 0 crops the main picture to
 * pSrcRect while bEnable is set (hDestWnd is not used); regions 1..15 each
 * show the part pSrcRect of the picture (null: all of it) in a window of
 * their own, hDestWnd, while bEnable is 1 (a rectangle that leaves the
 * picture enables nothing). 0 for a region of 16 or more. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDisplayRegion(QL_LONG nPort, QL_DWORD nRegionNum, QL_RECT* pSrcRect, QL_HWND hDestWnd,
                                                QL_BOOL bEnable); /* 70 */
/* Draws the picture shown last again, in the window (RefreshPlay, 0 when the
 * port does not play) or in a display region (Ex; 1 also when there is no
 * picture to draw). */
QL_API QL_BOOL QL_CALL QL_PLAY_RefreshPlay(QL_LONG nPort);                        /* 38 */
QL_API QL_BOOL QL_CALL QL_PLAY_RefreshPlayEx(QL_LONG nPort, QL_DWORD nRegionNum); /* 71 */
/* Overlay mode and colour key, recorded and reported: there is no overlay
 * hardware, pictures are drawn the same way. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetOverlayMode(QL_LONG nPort, QL_BOOL bOverlay, QL_COLORREF colorKey); /* 39 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetOverlayMode(QL_LONG nPort);                                         /* 45 */
QL_API QL_COLORREF QL_CALL QL_PLAY_GetColorKey(QL_LONG nPort);                                        /* 46 */
/* Colour adjustment of the pictures shown, each 0..128 (64 leaves the
 * picture as it is; values beyond are clamped); nRegionNum is not used. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetColor(QL_LONG nPort, QL_DWORD nRegionNum, int nBrightness, int nContrast,
                                        int nSaturation, int nHue); /* 88 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetColor(QL_LONG nPort, QL_DWORD nRegionNum, int* pBrightness, int* pContrast,
                                        int* pSaturation, int* pHue); /* 89 */
/* 1 shows the picture as it is, 2 at half its width and height (0 for
 * other types). */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDisplayType(QL_LONG nPort, QL_LONG nType); /* 67 */
QL_API QL_LONG QL_CALL QL_PLAY_GetDisplayType(QL_LONG nPort);                /* 68 */
/* What the decode callback takes instead of it being shown or played:
 * QL_DECCB_VIDEO (1) pictures, QL_DECCB_AUDIO (2) sound, QL_DECCB_BOTH (3,
 * the default) both, and then without a play clock (PACING above): set 1 or
 * 2 before QL_PLAY_Play to keep the pace. Any other value gives the decode
 * callback nothing. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDecCBStream(QL_LONG nPort, QL_DWORD nStream); /* 69 */
/* SVAC layers (nMode 0..2, else QL_ERR_PARA_OVER): 0 the enhanced picture,
 * 1 it with the base picture in its top-left quarter, 2 both, the base
 * picture in the second window nParam. Needs a player. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetSvc(QL_LONG nPort, int nMode, intptr_t nParam); /* 311 */
/* Deblocking of MPEG-4 pictures: 1 on, 0 off (pictures the window shows
 * enlarged, up to 704 x 576, are deblocked all the same). */
QL_API QL_BOOL QL_CALL QL_PLAY_SetPicQuality(QL_LONG nPort, QL_BOOL bHighQuality);       /* 41 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetPictureQuality(QL_LONG nPort, QL_BOOL* pbHighQuality); /* 48 */
/* Pacing of a stream port without stream open mode: nLevel 1..7, 1 keeping
 * the most pictures waiting (smoothest, latest), 7 the fewest.
 * QL_PLAY_SetPlayingBufNum sets the same by a count of pictures, 1..50 (else
 * QL_ERR_PARA_OVER), more giving more delay. */
QL_API QL_BOOL QL_CALL QL_PLAY_AdjustFluency(QL_LONG nPort, int nLevel);     /* 98 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetPlayingBufNum(QL_LONG nPort, int nBufNum); /* 109 */
/* Kept for the interface: SetDisplayBuf takes 6..50 and changes nothing,
 * GetDisplayBuf answers 30. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDisplayBuf(QL_LONG nPort, QL_DWORD nNum); /* 53 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetDisplayBuf(QL_LONG nPort);               /* 54 */
/* Timer type, recorded and reported (at most 16 players of type 1); it does
 * not change how a port is paced. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetTimerType(QL_LONG nPort, QL_DWORD nTimerType, QL_DWORD nReserved);   /* 80 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetTimerType(QL_LONG nPort, QL_DWORD* pTimerType, QL_DWORD* pReserved); /* 81 */
/* Settings by QL_PARAM_* type; pParam is read during the call. 1, 4 and 5
 * apply to the port's renderer while it plays (QL_PLAY_Play starts with them
 * off). 11 and 12 keep the SVAC key for every later play of the port and
 * give it to a playing decoder at once; 13 and 14 register callbacks. 0 with
 * QL_ERR_ORDER when the type needs a player the port lacks. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetParam(QL_LONG nPort, int nType, void* pParam); /* 310 */
/* The SVAC key for the playing decoder: the first 20 bytes of the text (the
 * key record of DecodeKeyRecord). Not kept: the next QL_PLAY_Play takes the
 * key of QL_PLAY_SetParam again. 1 also without a player, storing nothing. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDecodePassword(QL_LONG nPort, const char* pPassword); /* 315 */
/* Does nothing; 1. */
QL_API QL_BOOL QL_CALL QL_PLAY_ThrowBFrameNum(QL_LONG nPort, QL_DWORD nNum); /* 66 */

/* ===== Library-wide queries and display devices ===== */

/* QL_CAPS_* bits of the processor. */
QL_API QL_DWORD QL_CALL QL_PLAY_GetCaps(void); /* 20 */
/* QL_SDK_VERSION. */
QL_API QL_DWORD QL_CALL QL_PLAY_GetSdkVersion(void); /* 36 */
/* The port's last error code (LAST ERROR above). */
QL_API QL_DWORD QL_CALL QL_PLAY_GetLastError(QL_LONG nPort); /* 37 */
/* QL_FILE_HEAD_LENGTH. */
QL_API QL_DWORD QL_CALL QL_PLAY_GetFileHeadLength(void); /* 35 */
/* InitDDrawDevice makes every display opened afterwards install the drawing
 * hook, also without a drawing callback; ReleaseDDrawDevice undoes it. The
 * renderers choose their device themselves: the others only answer. */
QL_API QL_BOOL QL_CALL QL_PLAY_InitDDrawDevice(void);                              /* 60 */
QL_API void QL_CALL QL_PLAY_ReleaseDDrawDevice(void);                              /* 61 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetDDrawDeviceTotalNums(void);                     /* 62: 0 */
QL_API QL_BOOL QL_CALL QL_PLAY_InitDDraw(QL_HWND hWnd);                            /* 1: 1 */
QL_API QL_BOOL QL_CALL QL_PLAY_RealeseDDraw(void);                                 /* 2: 1 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDDrawDevice(QL_LONG nPort, QL_DWORD nDeviceNum); /* 63: 0 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetDDrawDeviceInfo(QL_DWORD nDeviceNum, char* lpDriverDescription, QL_DWORD nDespLen,
                                                  char* lpDriverName, QL_DWORD nNameLen,
                                                  void* hhMonitor);  /* 64: 1, all ignored */
QL_API QL_DWORD QL_CALL QL_PLAY_GetCapsEx(QL_DWORD nDDrawDeviceNum); /* 65: 0 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDDrawDeviceEx(QL_LONG nPort, QL_DWORD nRegionNum, QL_DWORD nDeviceNum); /* 72: 0 */

/* ===== Callbacks and window messages =====
 * Each setter registers one callback of the port with its user value
 * (CALLBACKS above for the threads), and may be called before the port is
 * opened. They last until replaced, also across stop and close, except the
 * decode callback (cleared by QL_PLAY_Stop) and the watermark callback (kept
 * with the player: registered after QL_PLAY_OpenFile or QL_PLAY_OpenStream,
 * again after each stop; 0 for a null function or without a player). */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDecCallBack(QL_LONG nPort, DecCallBack fn);                          /* 26 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDecCallBackEx(QL_LONG nPort, DecCallBack fn, void* pUserData);       /* 312 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDisplayCallBack(QL_LONG nPort, DisplayCallBack fn, void* pUserData); /* 27 */
QL_API QL_BOOL QL_CALL QL_PLAY_RigisterDrawFun(QL_LONG nPort, DrawFun fn, void* pUserData);            /* 79 */
/* Register before QL_PLAY_OpenFile: only then is the index built. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetFileRefCallBack(QL_LONG nPort, FileRefDoneCallBack fn, void* pUserData); /* 56 */
/* nThreShold in bytes; pReserved is not used. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetSourceBufCallBack(QL_LONG nPort, QL_DWORD nThreShold, SourceBufCallBack fn,
                                                    void* pUserData, void* pReserved); /* 51 */
/* Arms the source-buffer callback again: 1 once it has fired, 0 before (it
 * is still armed) or without one. */
QL_API QL_BOOL QL_CALL QL_PLAY_ResetSourceBufFlag(QL_LONG nPort);                                  /* 52 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetAudioCallBack(QL_LONG nPort, AudioCallBack fn, void* pUserData); /* 86 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetVerifyCallBack(QL_LONG nPort, QL_DWORD nBeginTime, QL_DWORD nEndTime,
                                                 VerifyCallBack fn, void* pUserData); /* 85 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetEncTypeChangeCallBack(QL_LONG nPort, EncTypeChangeCallBack fn,
                                                        void* pUserData);                              /* 87 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetFileEndCallBack(QL_LONG nPort, FileEndCallBack fn, void* pUserData); /* 95 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDemuxCallBack(QL_LONG nPort, DemuxCallBack fn, void* pUserData);     /* 100 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetNeedDecodePasswordCallbackFun(QL_LONG nPort, NeedDecodePasswordCallbackFun fn,
                                                                void* pUserData); /* 314 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetExtensionInfoCallbackFun(QL_LONG nPort, ExtensionInfoCallbackFun fn,
                                                           void* pUserData);                               /* 316 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetWaterMarkCallBack(QL_LONG nPort, WaterMarkCallBack fn, void* pUserData); /* 104 */
/* Window messages, posted (never sent) to hWnd with message number nMsg:
 * the file end (wParam and lParam the port; once per reaching of the end)
 * and a new picture size (wParam and lParam 0). On the X display they are
 * ClientMessage events (qlplayer_host.h). A target stays set once given. */
QL_API QL_BOOL QL_CALL QL_PLAY_SetFileEndMsg(QL_LONG nPort, QL_HWND hWnd, QL_UINT nMsg);   /* 13 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetEncChangeMsg(QL_LONG nPort, QL_HWND hWnd, QL_UINT nMsg); /* 90 */

/* ===== Snapshots =====
 * Pictures are planar 4:2:0: Y of nWidth x nHeight bytes, then U, then V,
 * a quarter of that each; nSize is at least nWidth x nHeight x 3 / 2. The
 * host's buffer is only read. A file name ending in ".jpg" (lower case)
 * gets a JPEG, any other a 24-bit BMP. */

/* Saves the picture the port shows last into sFileName (its folders are
 * made; JPEG quality 50); waits up to about 3 s for a first picture (0
 * then, and always on a port without clock). In SVC mode 2 the base picture
 * goes to the name with "_base" before its extension as well. 0 with
 * QL_ERR_ORDER without a player. */
QL_API QL_BOOL QL_CALL QL_PLAY_CatchPic(QL_LONG nPort, const char* sFileName); /* 94 */
/* A picture of the host's own as a BMP file; nType is not used. A field
 * (640..720 x 240..288) is written with its rows doubled, a half-width
 * picture (320..352 x 480..576) with its columns doubled. 0 for a null or
 * too small buffer, a zero size, or a file that cannot be made. */
QL_API QL_BOOL QL_CALL QL_PLAY_ConvertToBmpFile(QL_BYTE* pBuf, QL_LONG nSize, QL_LONG nWidth, QL_LONG nHeight,
                                                QL_LONG nType, const char* sFileName); /* 28 */
/* The same as a JPEG file of nQuality 0..100: 1 written; 0 for a null or too
 * small buffer or a zero size; -1 when the encoder fails or the file cannot
 * be made (a null name among them). */
QL_API QL_BOOL QL_CALL QL_PLAY_ConvertToJpgFile(QL_BYTE* pBuf, QL_LONG nSize, QL_LONG nWidth, QL_LONG nHeight,
                                                QL_LONG nQuality, const char* sFileName); /* 313 */

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(DecFrameInfo) == 20, "DecFrameInfo is 20 bytes");
static_assert(sizeof(DemuxFrameInfo) == 64, "DemuxFrameInfo is 64 bytes");
static_assert(sizeof(KeyFramePos) == 12, "KeyFramePos is 12 bytes");
static_assert(sizeof(KeyFrameIndexHeader) == 20, "KeyFrameIndexHeader is 20 bytes");
static_assert(sizeof(KeyFrameIndexEntry) == 20, "KeyFrameIndexEntry is 20 bytes");
static_assert(sizeof(DecodeKeyRecord) == 1032, "DecodeKeyRecord is 1,032 bytes");
static_assert(sizeof(QL_RECT) == 16, "RECT is 16 bytes");
#else
_Static_assert(sizeof(DecFrameInfo) == 20, "DecFrameInfo is 20 bytes");
_Static_assert(sizeof(DemuxFrameInfo) == 64, "DemuxFrameInfo is 64 bytes");
_Static_assert(sizeof(KeyFramePos) == 12, "KeyFramePos is 12 bytes");
_Static_assert(sizeof(KeyFrameIndexHeader) == 20, "KeyFrameIndexHeader is 20 bytes");
_Static_assert(sizeof(KeyFrameIndexEntry) == 20, "KeyFrameIndexEntry is 20 bytes");
_Static_assert(sizeof(DecodeKeyRecord) == 1032, "DecodeKeyRecord is 1,032 bytes");
#endif

#endif /* QLPLAYER_H */
