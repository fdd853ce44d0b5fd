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

#ifndef QL_WIN_TYPES_DEFINED
#define QL_WIN_TYPES_DEFINED
typedef int32_t BOOL;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t COLORREF;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef struct QL_HWND__* HWND;     /* a headless window, or an X window id */
typedef struct QL_HDC__* HDC;       /* a device context, valid during a draw call */
typedef struct QL_HANDLE__* HANDLE; /* an opaque object handle */
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;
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
#define QL_PARAM_WAIT_VBLANK 1    /* BYTE: 1 waits for the vertical blank */
#define QL_PARAM_DEST_OFFSET 4    /* QL_DEST_OFFSET */
#define QL_PARAM_KEEP_ASPECT 5    /* BYTE: 1 keeps the picture's aspect ratio */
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
    LONG nWidth;     /* picture width; 0 for sound */
    LONG nHeight;    /* picture height; 0 for sound */
    LONG nStamp;     /* played time in milliseconds */
    LONG nType;      /* QL_T_* */
    LONG nFrameRate; /* presentation rate of pictures, or the sample rate in Hz */
} DecFrameInfo;

/* What the demultiplexed-frame callback receives with each frame. */
typedef struct {
    LONG nType;          /* 1 video, 2 audio */
    LONG nSubType;       /* video: 1 I, 2 P, 3 B; audio: the format's sub type + 1 */
    LONG nEncodeType;    /* codec number: 1 MPEG-4, 2 H.264, 5/6 SVAC, 7 and above audio */
    LONG nFrameNum;      /* P-frames since the last I-frame */
    LONG nWidth;         /* size of the last I-frame */
    LONG nHeight;
    LONG nFrameRate;     /* frame rate of the last I-frame */
    LONG nYear;
    LONG nMonth;
    LONG nDay;
    LONG nHour;
    LONG nMinute;
    LONG nSecond;
    LONG nTimeStamp;     /* milliseconds */
    LONG nBitsPerSample;
    LONG nSamplesPerSec;
} DemuxFrameInfo;

/* A key frame found by QL_PLAY_GetKeyFramePos / QL_PLAY_GetNextKeyFramePos. */
typedef struct {
    DWORD nFilePos;   /* byte position in the file */
    DWORD nFrameNum;  /* frame number from the start of the file */
    DWORD nFrameTime; /* milliseconds from the file's begin time */
} KeyFramePos;

/* The key-frame index block of QL_PLAY_GetRefValue / QL_PLAY_SetRefValue is
 * a KeyFrameIndexHeader followed by KeyFrameIndexEntry records, all fields
 * little-endian. Times are packed local times: bits 0-5 second, 6-11 minute,
 * 12-16 hour, 17-21 day, 22-25 month (1-12), 26-31 year minus 2000. */
typedef struct {
    DWORD nBeginTime;
    DWORD nEndTime;
    DWORD nTotalFrames;
    DWORD nHeadOffset;
    DWORD nFormatType; /* 0 none, 1 FD, 2 AVI, 3 F2, 4 ASF, 5 KQAV, 6 FC */
} KeyFrameIndexHeader;

typedef struct {
    DWORD nFilePos;
    DWORD nFrameSize;
    DWORD nFrameNum;
    DWORD nFrameRate;
    DWORD nTime;
} KeyFrameIndexEntry;

/* QL_PLAY_SetParam type 11. The first 20 bytes of key are the SVAC key
 * record: 16 bytes of AES-128 key, a region-drawing flag byte, an
 * enhancement flag byte and 2 unused bytes. */
typedef struct {
    LONG nValue1;
    LONG nValue2;
    char key[1024];
} DecodeKeyRecord;

/* QL_PLAY_SetParam type 4 */
typedef struct {
    LONG bEnable;
    LONG nLeft;
    LONG nBottom;
    LONG nRight;
    LONG nTop;
} QL_DEST_OFFSET;

/* QL_PLAY_SetParam type 10 (the window is pointer-sized on this platform) */
typedef struct {
    LONG nMode;  /* SVC mode 0..2 */
    HWND hWnd;   /* second window, used by mode 2 */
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
typedef void (QL_CALL *DecCallBack)(LONG nPort, BYTE* pBuf, LONG nSize, DecFrameInfo* pFrameInfo,
                                    LONG nFrames, void* pUserData);
/* Each picture before it is shown; nStamp is the played time in ms, nType 3. */
typedef void (QL_CALL *DisplayCallBack)(LONG nPort, BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight,
                                        LONG nStamp, LONG nType, void* pUserData);
/* Drawing hook; hDc is valid only during the call. */
typedef void (QL_CALL *DrawFun)(LONG nPort, HDC hDc, void* pUserData);
/* The key-frame index of the opened file is ready. */
typedef void (QL_CALL *FileRefDoneCallBack)(LONG nPort, void* pUserData);
/* The stream ring holds no more than the threshold; fires once per arming. */
typedef void (QL_CALL *SourceBufCallBack)(LONG nPort, DWORD nBufSize, void* pUserData, void* pReserved);
/* Each sound block before it is played. nType is the sound type code of
 * DecFrameInfo: QL_T_AUDIO8 (100) for 8-bit sound, QL_T_AUDIO16 (101) otherwise. */
typedef void (QL_CALL *AudioCallBack)(LONG nPort, BYTE* pAudioBuf, LONG nSize, LONG nStamp, LONG nType,
                                      void* pUserData);
/* Stored by QL_PLAY_SetVerifyCallBack and never called. */
typedef void (QL_CALL *VerifyCallBack)(LONG nPort, void* pInfo, DWORD nValue, void* pUserData);
/* The picture size changed. */
typedef void (QL_CALL *EncTypeChangeCallBack)(LONG nPort, void* pUserData);
/* The end of the file was reached (runs on a short thread of its own). */
typedef void (QL_CALL *FileEndCallBack)(LONG nPort, void* pUserData);
/* Each demultiplexed frame as it stands in the input, header included. */
typedef void (QL_CALL *DemuxCallBack)(LONG nPort, BYTE* pBuf, LONG nSize, DemuxFrameInfo* pParam,
                                      void* pReserved, void* pUserData);
/* The SVAC decoder lacks a usable key: nReason 1 the first time since the
 * decoder was opened, 2 every later time. */
typedef void (QL_CALL *NeedDecodePasswordCallbackFun)(LONG nPort, LONG nReason, void* pUserData);
/* Extension text of an SVAC stream, valid during the call. */
typedef void (QL_CALL *ExtensionInfoCallbackFun)(LONG nPort, const char* pInfo, void* pUserData);
/* One captured microphone block (talk capture). */
typedef void (QL_CALL *AudioRecordCallBack)(BYTE* pData, DWORD nLen, void* pUserData);
/* Watermark and private data: nType 0 a text data frame, 1 a frame of codec 3;
 * nSize and nSize2 are both the payload length, nFlag is 1. */
typedef void (QL_CALL *WaterMarkCallBack)(BYTE* pBuf, LONG nType, LONG nSize, LONG nSize2, LONG nFlag,
                                          void* pUserData);

/* ---------------------------------------------------------------- exports */

/* Opening, playing and closing */
QL_API BOOL QL_CALL QL_PLAY_OpenFile(LONG nPort, const char* sFileName);                        /* 3 */
QL_API BOOL QL_CALL QL_PLAY_CloseFile(LONG nPort);                                              /* 4 */
QL_API LONG QL_CALL QL_PLAY_CreateFile(const char* sFileName);    /* 105: the port, or 0 */
QL_API BOOL QL_CALL QL_PLAY_DestroyFile(LONG nPort);                                            /* 106 */
QL_API BOOL QL_CALL QL_PLAY_OpenStream(LONG nPort, BYTE* pFileHeadBuf, DWORD nSize,
                                       DWORD nBufPoolSize);                                    /* 17 */
QL_API BOOL QL_CALL QL_PLAY_OpenStreamEx(LONG nPort, BYTE* pFileHeadBuf, DWORD nSize,
                                         DWORD nBufPoolSize);                                  /* 75 */
QL_API BOOL QL_CALL QL_PLAY_CloseStream(LONG nPort);                                            /* 19 */
QL_API BOOL QL_CALL QL_PLAY_CloseStreamEx(LONG nPort);                                          /* 76 */
QL_API LONG QL_CALL QL_PLAY_CreateStream(DWORD nBufPoolSize);     /* 107: the port, or 0 */
QL_API BOOL QL_CALL QL_PLAY_DestroyStream(LONG nPort);                                          /* 108 */
QL_API BOOL QL_CALL QL_PLAY_InputData(LONG nPort, BYTE* pBuf, DWORD nSize);                     /* 18 */
QL_API BOOL QL_CALL QL_PLAY_InputDataEx(LONG nPort, BYTE* pBuf, DWORD nOffset, DWORD nSize);    /* 350 */
QL_API BOOL QL_CALL QL_PLAY_InputVideoData(LONG nPort, BYTE* pBuf, DWORD nSize);                /* 77 */
QL_API BOOL QL_CALL QL_PLAY_InputAudioData(LONG nPort, BYTE* pBuf, DWORD nSize);                /* 78 */
QL_API BOOL QL_CALL QL_PLAY_ResetSourceBuffer(LONG nPort);                                      /* 50 */
QL_API DWORD QL_CALL QL_PLAY_GetSourceBufferRemain(LONG nPort);                                 /* 49 */
QL_API BOOL QL_CALL QL_PLAY_SetStreamOpenMode(LONG nPort, DWORD nMode);                         /* 34 */
QL_API DWORD QL_CALL QL_PLAY_GetStreamOpenMode(LONG nPort);                                     /* 44 */
QL_API BOOL QL_CALL QL_PLAY_Play(LONG nPort, HWND hWnd);                                        /* 5 */
QL_API BOOL QL_CALL QL_PLAY_Stop(LONG nPort);                                                   /* 6 */
QL_API BOOL QL_CALL QL_PLAY_Pause(LONG nPort, DWORD nPause);                                    /* 7 */
QL_API BOOL QL_CALL QL_PLAY_Fast(LONG nPort);                                                   /* 8 */
QL_API BOOL QL_CALL QL_PLAY_Slow(LONG nPort);                                                   /* 9 */
QL_API BOOL QL_CALL QL_PLAY_OneByOne(LONG nPort);                                               /* 10 */
QL_API BOOL QL_CALL QL_PLAY_OneByOneBack(LONG nPort);                                           /* 55 */
QL_API BOOL QL_CALL QL_PLAY_BackOne(LONG nPort);                                                /* 25 */
QL_API BOOL QL_CALL QL_PLAY_Back(LONG nPort);                                                   /* 24 */
QL_API BOOL QL_CALL QL_PLAY_StartDataRecord(LONG nPort, const char* sFileName, int nDataType);  /* 96 */
QL_API BOOL QL_CALL QL_PLAY_StopDataRecord(LONG nPort);                                         /* 97 */

/* Positioning and queries */
QL_API BOOL QL_CALL QL_PLAY_SetPlayPos(LONG nPort, float fRelativePos);                         /* 11 */
QL_API float QL_CALL QL_PLAY_GetPlayPos(LONG nPort);                                            /* 12 */
QL_API BOOL QL_CALL QL_PLAY_SetPlayedTimeEx(LONG nPort, DWORD nTime);                           /* 32 */
QL_API DWORD QL_CALL QL_PLAY_GetPlayedTimeEx(LONG nPort);                                       /* 31 */
QL_API DWORD QL_CALL QL_PLAY_GetPlayedTime(LONG nPort);                                         /* 22 */
QL_API DWORD QL_CALL QL_PLAY_GetPlayedFrames(LONG nPort);                                       /* 23 */
QL_API BOOL QL_CALL QL_PLAY_SetCurrentFrameNum(LONG nPort, DWORD nFrameNum);                    /* 57 */
QL_API DWORD QL_CALL QL_PLAY_GetCurrentFrameNum(LONG nPort);                                    /* 33 */
QL_API DWORD QL_CALL QL_PLAY_GetCurrentFrameRate(LONG nPort);                                   /* 30 */
QL_API BOOL QL_CALL QL_PLAY_ChangeRate(LONG nPort, int nRate);                                  /* 99 */
QL_API DWORD QL_CALL QL_PLAY_GetFileTime(LONG nPort);                                           /* 21 */
QL_API DWORD QL_CALL QL_PLAY_GetFileTotalFrames(LONG nPort);                                    /* 29 */
QL_API BOOL QL_CALL QL_PLAY_GetKeyFramePos(LONG nPort, DWORD nValue, DWORD nType,
                                           KeyFramePos* pFramePos);                             /* 58 */
QL_API BOOL QL_CALL QL_PLAY_GetNextKeyFramePos(LONG nPort, DWORD nValue, DWORD nType,
                                               KeyFramePos* pFramePos);                         /* 59 */
QL_API BOOL QL_CALL QL_PLAY_GetRefValue(LONG nPort, BYTE* pBuffer, DWORD* pSize);               /* 73 */
QL_API BOOL QL_CALL QL_PLAY_SetRefValue(LONG nPort, const BYTE* pBuffer, DWORD nSize);          /* 74 */
QL_API BOOL QL_CALL QL_PLAY_SetMDRange(LONG nPort, RECT* pRect, DWORD nValueBegin, DWORD nValueEnd,
                                       DWORD nType);                                            /* 91 */
QL_API BOOL QL_CALL QL_PLAY_SetMDThreShold(LONG nPort, DWORD nThreShold);                       /* 92 */
QL_API DWORD QL_CALL QL_PLAY_GetMDPosition(LONG nPort, DWORD dwDirection, DWORD nFrame,
                                           DWORD* pMDValue);                                    /* 93 */
QL_API BOOL QL_CALL QL_PLAY_ResetBuffer(LONG nPort, DWORD nBufType);                            /* 82 */
QL_API DWORD QL_CALL QL_PLAY_GetBufferValue(LONG nPort, DWORD nBufType);                        /* 83 */
QL_API BOOL QL_CALL QL_PLAY_GetPictureSize(LONG nPort, LONG* pWidth, LONG* pHeight);            /* 40 */
QL_API BOOL QL_CALL QL_PLAY_QueryInfo(LONG nPort, int cmdType, char* buf, int buflen,
                                      int* returnlen);                                          /* 101 */

/* Display, sound and settings */
QL_API BOOL QL_CALL QL_PLAY_SetVolume(LONG nPort, WORD nVolume);                                /* 14 */
QL_API WORD QL_CALL QL_PLAY_GetVolume(LONG nPort);                                              /* 47 */
QL_API BOOL QL_CALL QL_PLAY_PlaySound(LONG nPort);                                              /* 16 */
QL_API BOOL QL_CALL QL_PLAY_StopSound(void);                                                    /* 15 */
QL_API BOOL QL_CALL QL_PLAY_PlaySoundShare(LONG nPort);                                         /* 42 */
QL_API BOOL QL_CALL QL_PLAY_StopSoundShare(LONG nPort);                                         /* 43 */
QL_API BOOL QL_CALL QL_PLAY_AdjustWaveAudio(LONG nPort, LONG nCoefficient);                     /* 84 */
QL_API BOOL QL_CALL QL_PLAY_OpenAudioRecord(AudioRecordCallBack pProc, LONG nBitsPerSample,
                                            LONG nSamplesPerSec, LONG nLength, LONG nReserved,
                                            void* pUserData);                                   /* 102 */
QL_API BOOL QL_CALL QL_PLAY_CloseAudioRecord(void);                                             /* 103 */
QL_API BOOL QL_CALL QL_PLAY_SetDisplayRegion(LONG nPort, DWORD nRegionNum, RECT* pSrcRect,
                                             HWND hDestWnd, BOOL bEnable);                      /* 70 */
QL_API BOOL QL_CALL QL_PLAY_RefreshPlay(LONG nPort);                                            /* 38 */
QL_API BOOL QL_CALL QL_PLAY_RefreshPlayEx(LONG nPort, DWORD nRegionNum);                        /* 71 */
QL_API BOOL QL_CALL QL_PLAY_SetOverlayMode(LONG nPort, BOOL bOverlay, COLORREF colorKey);       /* 39 */
QL_API BOOL QL_CALL QL_PLAY_GetOverlayMode(LONG nPort);                                         /* 45 */
QL_API COLORREF QL_CALL QL_PLAY_GetColorKey(LONG nPort);                                        /* 46 */
QL_API BOOL QL_CALL QL_PLAY_SetColor(LONG nPort, DWORD nRegionNum, int nBrightness, int nContrast,
                                     int nSaturation, int nHue);                                /* 88 */
QL_API BOOL QL_CALL QL_PLAY_GetColor(LONG nPort, DWORD nRegionNum, int* pBrightness, int* pContrast,
                                     int* pSaturation, int* pHue);                              /* 89 */
QL_API BOOL QL_CALL QL_PLAY_SetDisplayType(LONG nPort, LONG nType);                             /* 67 */
QL_API LONG QL_CALL QL_PLAY_GetDisplayType(LONG nPort);                                         /* 68 */
QL_API BOOL QL_CALL QL_PLAY_SetDecCBStream(LONG nPort, DWORD nStream);                          /* 69 */
QL_API BOOL QL_CALL QL_PLAY_SetSvc(LONG nPort, int nMode, intptr_t nParam); /* 311: nParam is the second window */
QL_API BOOL QL_CALL QL_PLAY_SetPicQuality(LONG nPort, BOOL bHighQuality);                       /* 41 */
QL_API BOOL QL_CALL QL_PLAY_GetPictureQuality(LONG nPort, BOOL* pbHighQuality);                 /* 48 */
QL_API BOOL QL_CALL QL_PLAY_AdjustFluency(LONG nPort, int nLevel);                              /* 98 */
QL_API BOOL QL_CALL QL_PLAY_SetPlayingBufNum(LONG nPort, int nBufNum);                          /* 109 */
QL_API BOOL QL_CALL QL_PLAY_SetDisplayBuf(LONG nPort, DWORD nNum);                              /* 53 */
QL_API DWORD QL_CALL QL_PLAY_GetDisplayBuf(LONG nPort);                                         /* 54 */
QL_API BOOL QL_CALL QL_PLAY_SetTimerType(LONG nPort, DWORD nTimerType, DWORD nReserved);        /* 80 */
QL_API BOOL QL_CALL QL_PLAY_GetTimerType(LONG nPort, DWORD* pTimerType, DWORD* pReserved);      /* 81 */
QL_API BOOL QL_CALL QL_PLAY_SetParam(LONG nPort, int nType, void* pParam);                      /* 310 */
QL_API BOOL QL_CALL QL_PLAY_SetDecodePassword(LONG nPort, const char* pPassword);               /* 315 */
QL_API BOOL QL_CALL QL_PLAY_ThrowBFrameNum(LONG nPort, DWORD nNum);                             /* 66 */

/* Library-wide queries and display devices */
QL_API DWORD QL_CALL QL_PLAY_GetCaps(void);                                                     /* 20 */
QL_API DWORD QL_CALL QL_PLAY_GetSdkVersion(void);                                               /* 36 */
QL_API DWORD QL_CALL QL_PLAY_GetLastError(LONG nPort);                                          /* 37 */
QL_API DWORD QL_CALL QL_PLAY_GetFileHeadLength(void);                                           /* 35 */
QL_API BOOL QL_CALL QL_PLAY_InitDDrawDevice(void);                                              /* 60 */
QL_API void QL_CALL QL_PLAY_ReleaseDDrawDevice(void);                                           /* 61 */
QL_API DWORD QL_CALL QL_PLAY_GetDDrawDeviceTotalNums(void);                                     /* 62 */
QL_API BOOL QL_CALL QL_PLAY_InitDDraw(HWND hWnd);                                               /* 1 */
QL_API BOOL QL_CALL QL_PLAY_RealeseDDraw(void);                                                 /* 2 */
QL_API BOOL QL_CALL QL_PLAY_SetDDrawDevice(LONG nPort, DWORD nDeviceNum);                       /* 63 */
QL_API BOOL QL_CALL QL_PLAY_GetDDrawDeviceInfo(DWORD nDeviceNum, char* lpDriverDescription,
                                               DWORD nDespLen, char* lpDriverName, DWORD nNameLen,
                                               void* hhMonitor);            /* 64: all ignored */
QL_API DWORD QL_CALL QL_PLAY_GetCapsEx(DWORD nDDrawDeviceNum);                                  /* 65 */
QL_API BOOL QL_CALL QL_PLAY_SetDDrawDeviceEx(LONG nPort, DWORD nRegionNum, DWORD nDeviceNum);   /* 72 */

/* Callbacks and window messages */
QL_API BOOL QL_CALL QL_PLAY_SetDecCallBack(LONG nPort, DecCallBack fn);                         /* 26 */
QL_API BOOL QL_CALL QL_PLAY_SetDecCallBackEx(LONG nPort, DecCallBack fn, void* pUserData);      /* 312 */
QL_API BOOL QL_CALL QL_PLAY_SetDisplayCallBack(LONG nPort, DisplayCallBack fn, void* pUserData); /* 27 */
QL_API BOOL QL_CALL QL_PLAY_RigisterDrawFun(LONG nPort, DrawFun fn, void* pUserData);           /* 79 */
QL_API BOOL QL_CALL QL_PLAY_SetFileRefCallBack(LONG nPort, FileRefDoneCallBack fn,
                                               void* pUserData);                                /* 56 */
QL_API BOOL QL_CALL QL_PLAY_SetSourceBufCallBack(LONG nPort, DWORD nThreShold, SourceBufCallBack fn,
                                                 void* pUserData, void* pReserved);             /* 51 */
QL_API BOOL QL_CALL QL_PLAY_ResetSourceBufFlag(LONG nPort);                                     /* 52 */
QL_API BOOL QL_CALL QL_PLAY_SetAudioCallBack(LONG nPort, AudioCallBack fn, void* pUserData);    /* 86 */
QL_API BOOL QL_CALL QL_PLAY_SetVerifyCallBack(LONG nPort, DWORD nBeginTime, DWORD nEndTime,
                                              VerifyCallBack fn, void* pUserData);              /* 85 */
QL_API BOOL QL_CALL QL_PLAY_SetEncTypeChangeCallBack(LONG nPort, EncTypeChangeCallBack fn,
                                                     void* pUserData);                          /* 87 */
QL_API BOOL QL_CALL QL_PLAY_SetFileEndCallBack(LONG nPort, FileEndCallBack fn, void* pUserData); /* 95 */
QL_API BOOL QL_CALL QL_PLAY_SetDemuxCallBack(LONG nPort, DemuxCallBack fn, void* pUserData);    /* 100 */
QL_API BOOL QL_CALL QL_PLAY_SetNeedDecodePasswordCallbackFun(LONG nPort, NeedDecodePasswordCallbackFun fn,
                                                             void* pUserData);                  /* 314 */
QL_API BOOL QL_CALL QL_PLAY_SetExtensionInfoCallbackFun(LONG nPort, ExtensionInfoCallbackFun fn,
                                                        void* pUserData);                       /* 316 */
QL_API BOOL QL_CALL QL_PLAY_SetWaterMarkCallBack(LONG nPort, WaterMarkCallBack fn,
                                                 void* pUserData);                              /* 104 */
QL_API BOOL QL_CALL QL_PLAY_SetFileEndMsg(LONG nPort, HWND hWnd, UINT nMsg);                    /* 13 */
QL_API BOOL QL_CALL QL_PLAY_SetEncChangeMsg(LONG nPort, HWND hWnd, UINT nMsg);                  /* 90 */

/* Snapshots */
QL_API BOOL QL_CALL QL_PLAY_CatchPic(LONG nPort, const char* sFileName);                        /* 94 */
QL_API BOOL QL_CALL QL_PLAY_ConvertToBmpFile(BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight,
                                             LONG nType, const char* sFileName);                /* 28 */
/* 313: 1 written; 0 bad arguments or a failed conversion; -1 encoder or file error */
QL_API BOOL QL_CALL QL_PLAY_ConvertToJpgFile(BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight,
                                             LONG nQuality, const char* sFileName);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(DecFrameInfo) == 20, "DecFrameInfo is 20 bytes");
static_assert(sizeof(DemuxFrameInfo) == 64, "DemuxFrameInfo is 64 bytes");
static_assert(sizeof(KeyFramePos) == 12, "KeyFramePos is 12 bytes");
static_assert(sizeof(KeyFrameIndexHeader) == 20, "KeyFrameIndexHeader is 20 bytes");
static_assert(sizeof(KeyFrameIndexEntry) == 20, "KeyFrameIndexEntry is 20 bytes");
static_assert(sizeof(DecodeKeyRecord) == 1032, "DecodeKeyRecord is 1,032 bytes");
static_assert(sizeof(RECT) == 16, "RECT is 16 bytes");
#else
_Static_assert(sizeof(DecFrameInfo) == 20, "DecFrameInfo is 20 bytes");
_Static_assert(sizeof(DemuxFrameInfo) == 64, "DemuxFrameInfo is 64 bytes");
_Static_assert(sizeof(KeyFramePos) == 12, "KeyFramePos is 12 bytes");
_Static_assert(sizeof(KeyFrameIndexHeader) == 20, "KeyFrameIndexHeader is 20 bytes");
_Static_assert(sizeof(KeyFrameIndexEntry) == 20, "KeyFrameIndexEntry is 20 bytes");
_Static_assert(sizeof(DecodeKeyRecord) == 1032, "DecodeKeyRecord is 1,032 bytes");
#endif

#endif /* QLPLAYER_H */
