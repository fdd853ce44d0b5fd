/*
 * libqlplayer: playback of surveillance recordings and live streams.
 *
 * The host drives up to 101 playback ports (0..100) through the flat QL_PLAY_*
 * interface below. Exports return 1 for success and 0 for failure unless a
 * comment says otherwise; QL_PLAY_GetLastError tells why a per-port call
 * failed. The ordinal of each export is given in its comment.
 *
 * Linux x86_64 notes: integers stay 32-bit as on the original 32-bit Windows
 * interface; handles, pointers and user values are pointer-sized. Where the
 * Windows interface carried a window handle inside a 32-bit integer, the type
 * here is widened to a pointer-sized one.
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

#define QL_MAX_PORT 100          /* ports are 0..QL_MAX_PORT */
#define QL_PORT_COUNT 101
#define QL_SDK_VERSION 0x05020006u
#define QL_FILE_HEAD_LENGTH 128u

/* QL_PLAY_GetLastError */
#define QL_ERR_NONE 0       /* no error */
#define QL_ERR_PARA_OVER 1  /* a parameter is out of its range */
#define QL_ERR_ORDER 2      /* the port lacks the player, source or output the call needs */
#define QL_ERR_ALLOC_MEMORY 6 /* memory for the port's objects ran out */

/* QL_PLAY_GetCaps: bits 0..6 are always set. */
#define QL_CAPS_BASE 0x7Fu
#define QL_CAPS_SSE 0x80u
#define QL_CAPS_MMX 0x100u

/* DecFrameInfo.nType */
#define QL_T_YV12 3         /* planar 4:2:0: Y, then U, then V */
#define QL_T_AUDIO8 100     /* 8 bits per sample, one channel */
#define QL_T_AUDIO16 101    /* other sample widths, one channel */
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
#define QL_RECORD_RAW 0     /* any other value: a raw copy of the input bytes */

/* QL_PLAY_GetKeyFramePos and friends, QL_PLAY_SetMDRange */
#define QL_BY_FRAMENUM 1
#define QL_BY_FRAMETIME 2

/* QL_PLAY_ResetBuffer / QL_PLAY_GetBufferValue buffer types */
#define QL_BUF_VIDEO_SRC 1
#define QL_BUF_AUDIO_SRC 2
#define QL_BUF_VIDEO_RENDER 3
#define QL_BUF_AUDIO_RENDER 4

/* QL_PLAY_SetParam types */
#define QL_PARAM_WAIT_VBLANK 1    /* QL_BYTE: 1 waits for the vertical blank */
#define QL_PARAM_DEST_OFFSET 4    /* QL_DEST_OFFSET */
#define QL_PARAM_KEEP_ASPECT 5    /* QL_BYTE: 1 keeps the picture's aspect ratio */
#define QL_PARAM_SVC 10           /* QL_SVC_PARAM */
#define QL_PARAM_DECODE_KEY 11    /* DecodeKeyRecord */
#define QL_PARAM_DECODE_KEY_TEXT 12 /* zero-terminated key text, at most 1,023 characters */
#define QL_PARAM_PASSWORD_CB 13   /* QL_CALLBACK_PARAM with a NeedDecodePasswordCallbackFun */
#define QL_PARAM_EXTENSION_CB 14  /* QL_CALLBACK_PARAM with an ExtensionInfoCallbackFun */

/* QL_PLAY_QueryInfo commands */
#define QL_QUERY_FRAME_TIME 1     /* six int32: year, month, day, hour, minute, second */
#define QL_QUERY_FRAME_RATE 2     /* one int32 */

/* ------------------------------------------------------ exchanged records */

/* What the decode callback receives with each picture or sound block. */
typedef struct {
    QL_LONG nWidth;     /* picture width; 0 for sound */
    QL_LONG nHeight;    /* picture height; 0 for sound */
    QL_LONG nStamp;     /* played time in milliseconds */
    QL_LONG nType;      /* QL_T_* */
    QL_LONG nFrameRate; /* presentation rate of pictures, or the sample rate in Hz */
} DecFrameInfo;

/* What the demultiplexed-frame callback receives with each frame. */
typedef struct {
    QL_LONG nType;          /* 1 video, 2 audio */
    QL_LONG nSubType;       /* video: 1 I, 2 P, 3 B; audio: the format's sub type + 1 */
    QL_LONG nEncodeType;    /* codec number: 1 MPEG-4, 2 H.264, 5/6 SVAC, 7 and above audio */
    QL_LONG nFrameNum;      /* P-frames since the last I-frame */
    QL_LONG nWidth;         /* size of the last I-frame */
    QL_LONG nHeight;
    QL_LONG nFrameRate;     /* frame rate of the last I-frame */
    QL_LONG nYear;
    QL_LONG nMonth;
    QL_LONG nDay;
    QL_LONG nHour;
    QL_LONG nMinute;
    QL_LONG nSecond;
    QL_LONG nTimeStamp;     /* milliseconds */
    QL_LONG nBitsPerSample;
    QL_LONG nSamplesPerSec;
} DemuxFrameInfo;

/* A key frame found by QL_PLAY_GetKeyFramePos / QL_PLAY_GetNextKeyFramePos. */
typedef struct {
    QL_DWORD nFilePos;   /* byte position in the file */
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
    QL_LONG nMode;  /* SVC mode 0..2 */
    QL_HWND hWnd;   /* second window, used by mode 2 */
} QL_SVC_PARAM;

/* QL_PLAY_SetParam types 13 and 14 */
typedef struct {
    void* pfn;
    void* pUserData;
} QL_CALLBACK_PARAM;

/* -------------------------------------------------------------- callbacks */

/* Each callback runs on a library thread. A callback that runs on a port's
 * play thread or clock thread must not call an export that takes the lock of
 * its own port (open, close, play, stop, stream input, sound, parameters,
 * snapshot, buffer reset): QL_PLAY_Stop waits for those threads. */

/* Decoded pictures (planar 4:2:0) and sound blocks; nFrames is the count of
 * pictures shown on the port so far. */
typedef void (QL_CALL *DecCallBack)(QL_LONG nPort, QL_BYTE* pBuf, QL_LONG nSize, DecFrameInfo* pFrameInfo,
                                    QL_LONG nFrames, void* pUserData);
/* Each picture before it is shown; nStamp is the played time in ms, nType 3. */
typedef void (QL_CALL *DisplayCallBack)(QL_LONG nPort, QL_BYTE* pBuf, QL_LONG nSize, QL_LONG nWidth, QL_LONG nHeight,
                                        QL_LONG nStamp, QL_LONG nType, void* pUserData);
/* Drawing hook; hDc is valid only during the call. */
typedef void (QL_CALL *DrawFun)(QL_LONG nPort, QL_HDC hDc, void* pUserData);
/* The key-frame index of the opened file is ready. */
typedef void (QL_CALL *FileRefDoneCallBack)(QL_LONG nPort, void* pUserData);
/* The stream ring holds no more than the threshold; fires once per arming. */
typedef void (QL_CALL *SourceBufCallBack)(QL_LONG nPort, QL_DWORD nBufSize, void* pUserData, void* pReserved);
/* Each sound block before it is played. nType is the sound type code of
 * DecFrameInfo: QL_T_AUDIO8 (100) for 8-bit sound, QL_T_AUDIO16 (101) otherwise. */
typedef void (QL_CALL *AudioCallBack)(QL_LONG nPort, QL_BYTE* pAudioBuf, QL_LONG nSize, QL_LONG nStamp, QL_LONG nType,
                                      void* pUserData);
/* Stored by QL_PLAY_SetVerifyCallBack and never called. */
typedef void (QL_CALL *VerifyCallBack)(QL_LONG nPort, void* pInfo, QL_DWORD nValue, void* pUserData);
/* The picture size changed. */
typedef void (QL_CALL *EncTypeChangeCallBack)(QL_LONG nPort, void* pUserData);
/* The end of the file was reached (runs on a short thread of its own). */
typedef void (QL_CALL *FileEndCallBack)(QL_LONG nPort, void* pUserData);
/* Each demultiplexed frame as it stands in the input, header included. */
typedef void (QL_CALL *DemuxCallBack)(QL_LONG nPort, QL_BYTE* pBuf, QL_LONG nSize, DemuxFrameInfo* pParam,
                                      void* pReserved, void* pUserData);
/* The SVAC decoder lacks a usable key: nReason 1 the first time since the
 * decoder was opened, 2 every later time. */
typedef void (QL_CALL *NeedDecodePasswordCallbackFun)(QL_LONG nPort, QL_LONG nReason, void* pUserData);
/* Extension text of an SVAC stream, valid during the call. */
typedef void (QL_CALL *ExtensionInfoCallbackFun)(QL_LONG nPort, const char* pInfo, void* pUserData);
/* One captured microphone block (talk capture). */
typedef void (QL_CALL *AudioRecordCallBack)(QL_BYTE* pData, QL_DWORD nLen, void* pUserData);
/* Watermark and private data: nType 0 a text data frame, 1 a frame of codec 3;
 * nSize and nSize2 are both the payload length, nFlag is 1. */
typedef void (QL_CALL *WaterMarkCallBack)(QL_BYTE* pBuf, QL_LONG nType, QL_LONG nSize, QL_LONG nSize2, QL_LONG nFlag,
                                          void* pUserData);

/* ---------------------------------------------------------------- exports */

/* Opening, playing and closing */
QL_API QL_BOOL QL_CALL QL_PLAY_OpenFile(QL_LONG nPort, const char* sFileName);                        /* 3 */
QL_API QL_BOOL QL_CALL QL_PLAY_CloseFile(QL_LONG nPort);                                              /* 4 */
QL_API QL_LONG QL_CALL QL_PLAY_CreateFile(const char* sFileName);    /* 105: the port, or 0 */
QL_API QL_BOOL QL_CALL QL_PLAY_DestroyFile(QL_LONG nPort);                                            /* 106 */
QL_API QL_BOOL QL_CALL QL_PLAY_OpenStream(QL_LONG nPort, QL_BYTE* pFileHeadBuf, QL_DWORD nSize,
                                       QL_DWORD nBufPoolSize);                                    /* 17 */
QL_API QL_BOOL QL_CALL QL_PLAY_OpenStreamEx(QL_LONG nPort, QL_BYTE* pFileHeadBuf, QL_DWORD nSize,
                                         QL_DWORD nBufPoolSize);                                  /* 75 */
QL_API QL_BOOL QL_CALL QL_PLAY_CloseStream(QL_LONG nPort);                                            /* 19 */
QL_API QL_BOOL QL_CALL QL_PLAY_CloseStreamEx(QL_LONG nPort);                                          /* 76 */
QL_API QL_LONG QL_CALL QL_PLAY_CreateStream(QL_DWORD nBufPoolSize);     /* 107: the port, or 0 */
QL_API QL_BOOL QL_CALL QL_PLAY_DestroyStream(QL_LONG nPort);                                          /* 108 */
QL_API QL_BOOL QL_CALL QL_PLAY_InputData(QL_LONG nPort, QL_BYTE* pBuf, QL_DWORD nSize);                     /* 18 */
QL_API QL_BOOL QL_CALL QL_PLAY_InputDataEx(QL_LONG nPort, QL_BYTE* pBuf, QL_DWORD nOffset, QL_DWORD nSize);    /* 350 */
QL_API QL_BOOL QL_CALL QL_PLAY_InputVideoData(QL_LONG nPort, QL_BYTE* pBuf, QL_DWORD nSize);                /* 77 */
QL_API QL_BOOL QL_CALL QL_PLAY_InputAudioData(QL_LONG nPort, QL_BYTE* pBuf, QL_DWORD nSize);                /* 78 */
QL_API QL_BOOL QL_CALL QL_PLAY_ResetSourceBuffer(QL_LONG nPort);                                      /* 50 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetSourceBufferRemain(QL_LONG nPort);                                 /* 49 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetStreamOpenMode(QL_LONG nPort, QL_DWORD nMode);                         /* 34 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetStreamOpenMode(QL_LONG nPort);                                     /* 44 */
QL_API QL_BOOL QL_CALL QL_PLAY_Play(QL_LONG nPort, QL_HWND hWnd);                                        /* 5 */
QL_API QL_BOOL QL_CALL QL_PLAY_Stop(QL_LONG nPort);                                                   /* 6 */
QL_API QL_BOOL QL_CALL QL_PLAY_Pause(QL_LONG nPort, QL_DWORD nPause);                                    /* 7 */
QL_API QL_BOOL QL_CALL QL_PLAY_Fast(QL_LONG nPort);                                                   /* 8 */
QL_API QL_BOOL QL_CALL QL_PLAY_Slow(QL_LONG nPort);                                                   /* 9 */
QL_API QL_BOOL QL_CALL QL_PLAY_OneByOne(QL_LONG nPort);                                               /* 10 */
QL_API QL_BOOL QL_CALL QL_PLAY_OneByOneBack(QL_LONG nPort);                                           /* 55 */
QL_API QL_BOOL QL_CALL QL_PLAY_BackOne(QL_LONG nPort);                                                /* 25 */
QL_API QL_BOOL QL_CALL QL_PLAY_Back(QL_LONG nPort);                                                   /* 24 */
QL_API QL_BOOL QL_CALL QL_PLAY_StartDataRecord(QL_LONG nPort, const char* sFileName, int nDataType);  /* 96 */
QL_API QL_BOOL QL_CALL QL_PLAY_StopDataRecord(QL_LONG nPort);                                         /* 97 */

/* Positioning and queries */
QL_API QL_BOOL QL_CALL QL_PLAY_SetPlayPos(QL_LONG nPort, float fRelativePos);                         /* 11 */
QL_API float QL_CALL QL_PLAY_GetPlayPos(QL_LONG nPort);                                            /* 12 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetPlayedTimeEx(QL_LONG nPort, QL_DWORD nTime);                           /* 32 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetPlayedTimeEx(QL_LONG nPort);                                       /* 31 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetPlayedTime(QL_LONG nPort);                                         /* 22 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetPlayedFrames(QL_LONG nPort);                                       /* 23 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetCurrentFrameNum(QL_LONG nPort, QL_DWORD nFrameNum);                    /* 57 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetCurrentFrameNum(QL_LONG nPort);                                    /* 33 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetCurrentFrameRate(QL_LONG nPort);                                   /* 30 */
QL_API QL_BOOL QL_CALL QL_PLAY_ChangeRate(QL_LONG nPort, int nRate);                                  /* 99 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetFileTime(QL_LONG nPort);                                           /* 21 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetFileTotalFrames(QL_LONG nPort);                                    /* 29 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetKeyFramePos(QL_LONG nPort, QL_DWORD nValue, QL_DWORD nType,
                                           KeyFramePos* pFramePos);                             /* 58 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetNextKeyFramePos(QL_LONG nPort, QL_DWORD nValue, QL_DWORD nType,
                                               KeyFramePos* pFramePos);                         /* 59 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetRefValue(QL_LONG nPort, QL_BYTE* pBuffer, QL_DWORD* pSize);               /* 73 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetRefValue(QL_LONG nPort, const QL_BYTE* pBuffer, QL_DWORD nSize);          /* 74 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetMDRange(QL_LONG nPort, QL_RECT* pRect, QL_DWORD nValueBegin, QL_DWORD nValueEnd,
                                       QL_DWORD nType);                                            /* 91 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetMDThreShold(QL_LONG nPort, QL_DWORD nThreShold);                       /* 92 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetMDPosition(QL_LONG nPort, QL_DWORD dwDirection, QL_DWORD nFrame,
                                           QL_DWORD* pMDValue);                                    /* 93 */
QL_API QL_BOOL QL_CALL QL_PLAY_ResetBuffer(QL_LONG nPort, QL_DWORD nBufType);                            /* 82 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetBufferValue(QL_LONG nPort, QL_DWORD nBufType);                        /* 83 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetPictureSize(QL_LONG nPort, QL_LONG* pWidth, QL_LONG* pHeight);            /* 40 */
QL_API QL_BOOL QL_CALL QL_PLAY_QueryInfo(QL_LONG nPort, int cmdType, char* buf, int buflen,
                                      int* returnlen);                                          /* 101 */

/* Display, sound and settings */
QL_API QL_BOOL QL_CALL QL_PLAY_SetVolume(QL_LONG nPort, QL_WORD nVolume);                                /* 14 */
QL_API QL_WORD QL_CALL QL_PLAY_GetVolume(QL_LONG nPort);                                              /* 47 */
QL_API QL_BOOL QL_CALL QL_PLAY_PlaySound(QL_LONG nPort);                                              /* 16 */
QL_API QL_BOOL QL_CALL QL_PLAY_StopSound(void);                                                    /* 15 */
QL_API QL_BOOL QL_CALL QL_PLAY_PlaySoundShare(QL_LONG nPort);                                         /* 42 */
QL_API QL_BOOL QL_CALL QL_PLAY_StopSoundShare(QL_LONG nPort);                                         /* 43 */
QL_API QL_BOOL QL_CALL QL_PLAY_AdjustWaveAudio(QL_LONG nPort, QL_LONG nCoefficient);                     /* 84 */
QL_API QL_BOOL QL_CALL QL_PLAY_OpenAudioRecord(AudioRecordCallBack pProc, QL_LONG nBitsPerSample,
                                            QL_LONG nSamplesPerSec, QL_LONG nLength, QL_LONG nReserved,
                                            void* pUserData);                                   /* 102 */
QL_API QL_BOOL QL_CALL QL_PLAY_CloseAudioRecord(void);                                             /* 103 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDisplayRegion(QL_LONG nPort, QL_DWORD nRegionNum, QL_RECT* pSrcRect,
                                             QL_HWND hDestWnd, QL_BOOL bEnable);                      /* 70 */
QL_API QL_BOOL QL_CALL QL_PLAY_RefreshPlay(QL_LONG nPort);                                            /* 38 */
QL_API QL_BOOL QL_CALL QL_PLAY_RefreshPlayEx(QL_LONG nPort, QL_DWORD nRegionNum);                        /* 71 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetOverlayMode(QL_LONG nPort, QL_BOOL bOverlay, QL_COLORREF colorKey);       /* 39 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetOverlayMode(QL_LONG nPort);                                         /* 45 */
QL_API QL_COLORREF QL_CALL QL_PLAY_GetColorKey(QL_LONG nPort);                                        /* 46 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetColor(QL_LONG nPort, QL_DWORD nRegionNum, int nBrightness, int nContrast,
                                     int nSaturation, int nHue);                                /* 88 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetColor(QL_LONG nPort, QL_DWORD nRegionNum, int* pBrightness, int* pContrast,
                                     int* pSaturation, int* pHue);                              /* 89 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDisplayType(QL_LONG nPort, QL_LONG nType);                             /* 67 */
QL_API QL_LONG QL_CALL QL_PLAY_GetDisplayType(QL_LONG nPort);                                         /* 68 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDecCBStream(QL_LONG nPort, QL_DWORD nStream);                          /* 69 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetSvc(QL_LONG nPort, int nMode, intptr_t nParam); /* 311: nParam is the second window */
QL_API QL_BOOL QL_CALL QL_PLAY_SetPicQuality(QL_LONG nPort, QL_BOOL bHighQuality);                       /* 41 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetPictureQuality(QL_LONG nPort, QL_BOOL* pbHighQuality);                 /* 48 */
QL_API QL_BOOL QL_CALL QL_PLAY_AdjustFluency(QL_LONG nPort, int nLevel);                              /* 98 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetPlayingBufNum(QL_LONG nPort, int nBufNum);                          /* 109 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDisplayBuf(QL_LONG nPort, QL_DWORD nNum);                              /* 53 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetDisplayBuf(QL_LONG nPort);                                         /* 54 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetTimerType(QL_LONG nPort, QL_DWORD nTimerType, QL_DWORD nReserved);        /* 80 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetTimerType(QL_LONG nPort, QL_DWORD* pTimerType, QL_DWORD* pReserved);      /* 81 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetParam(QL_LONG nPort, int nType, void* pParam);                      /* 310 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDecodePassword(QL_LONG nPort, const char* pPassword);               /* 315 */
QL_API QL_BOOL QL_CALL QL_PLAY_ThrowBFrameNum(QL_LONG nPort, QL_DWORD nNum);                             /* 66 */

/* Library-wide queries and display devices */
QL_API QL_DWORD QL_CALL QL_PLAY_GetCaps(void);                                                     /* 20 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetSdkVersion(void);                                               /* 36 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetLastError(QL_LONG nPort);                                          /* 37 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetFileHeadLength(void);                                           /* 35 */
QL_API QL_BOOL QL_CALL QL_PLAY_InitDDrawDevice(void);                                              /* 60 */
QL_API void QL_CALL QL_PLAY_ReleaseDDrawDevice(void);                                           /* 61 */
QL_API QL_DWORD QL_CALL QL_PLAY_GetDDrawDeviceTotalNums(void);                                     /* 62 */
QL_API QL_BOOL QL_CALL QL_PLAY_InitDDraw(QL_HWND hWnd);                                               /* 1 */
QL_API QL_BOOL QL_CALL QL_PLAY_RealeseDDraw(void);                                                 /* 2 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDDrawDevice(QL_LONG nPort, QL_DWORD nDeviceNum);                       /* 63 */
QL_API QL_BOOL QL_CALL QL_PLAY_GetDDrawDeviceInfo(QL_DWORD nDeviceNum, char* lpDriverDescription,
                                               QL_DWORD nDespLen, char* lpDriverName, QL_DWORD nNameLen,
                                               void* hhMonitor);            /* 64: all ignored */
QL_API QL_DWORD QL_CALL QL_PLAY_GetCapsEx(QL_DWORD nDDrawDeviceNum);                                  /* 65 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDDrawDeviceEx(QL_LONG nPort, QL_DWORD nRegionNum, QL_DWORD nDeviceNum);   /* 72 */

/* Callbacks and window messages */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDecCallBack(QL_LONG nPort, DecCallBack fn);                         /* 26 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDecCallBackEx(QL_LONG nPort, DecCallBack fn, void* pUserData);      /* 312 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDisplayCallBack(QL_LONG nPort, DisplayCallBack fn, void* pUserData); /* 27 */
QL_API QL_BOOL QL_CALL QL_PLAY_RigisterDrawFun(QL_LONG nPort, DrawFun fn, void* pUserData);           /* 79 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetFileRefCallBack(QL_LONG nPort, FileRefDoneCallBack fn,
                                               void* pUserData);                                /* 56 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetSourceBufCallBack(QL_LONG nPort, QL_DWORD nThreShold, SourceBufCallBack fn,
                                                 void* pUserData, void* pReserved);             /* 51 */
QL_API QL_BOOL QL_CALL QL_PLAY_ResetSourceBufFlag(QL_LONG nPort);                                     /* 52 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetAudioCallBack(QL_LONG nPort, AudioCallBack fn, void* pUserData);    /* 86 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetVerifyCallBack(QL_LONG nPort, QL_DWORD nBeginTime, QL_DWORD nEndTime,
                                              VerifyCallBack fn, void* pUserData);              /* 85 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetEncTypeChangeCallBack(QL_LONG nPort, EncTypeChangeCallBack fn,
                                                     void* pUserData);                          /* 87 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetFileEndCallBack(QL_LONG nPort, FileEndCallBack fn, void* pUserData); /* 95 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetDemuxCallBack(QL_LONG nPort, DemuxCallBack fn, void* pUserData);    /* 100 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetNeedDecodePasswordCallbackFun(QL_LONG nPort, NeedDecodePasswordCallbackFun fn,
                                                             void* pUserData);                  /* 314 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetExtensionInfoCallbackFun(QL_LONG nPort, ExtensionInfoCallbackFun fn,
                                                        void* pUserData);                       /* 316 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetWaterMarkCallBack(QL_LONG nPort, WaterMarkCallBack fn,
                                                 void* pUserData);                              /* 104 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetFileEndMsg(QL_LONG nPort, QL_HWND hWnd, QL_UINT nMsg);                    /* 13 */
QL_API QL_BOOL QL_CALL QL_PLAY_SetEncChangeMsg(QL_LONG nPort, QL_HWND hWnd, QL_UINT nMsg);                  /* 90 */

/* Snapshots */
QL_API QL_BOOL QL_CALL QL_PLAY_CatchPic(QL_LONG nPort, const char* sFileName);                        /* 94 */
QL_API QL_BOOL QL_CALL QL_PLAY_ConvertToBmpFile(QL_BYTE* pBuf, QL_LONG nSize, QL_LONG nWidth, QL_LONG nHeight,
                                             QL_LONG nType, const char* sFileName);                /* 28 */
/* 313: 1 written; 0 bad arguments or a failed conversion; -1 encoder or file error */
QL_API QL_BOOL QL_CALL QL_PLAY_ConvertToJpgFile(QL_BYTE* pBuf, QL_LONG nSize, QL_LONG nWidth, QL_LONG nHeight,
                                             QL_LONG nQuality, const char* sFileName);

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
