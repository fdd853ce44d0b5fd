// Talk capture: the process-wide recorder, serialised by port 0's lock.
#include "audio_recorder.h"
#include "export_checks.h"

using namespace exports;

extern "C" {

QL_API BOOL QL_CALL QL_PLAY_OpenAudioRecord(AudioRecordCallBack pProc, LONG nBitsPerSample, LONG nSamplesPerSec,
                                            LONG nLength, LONG nReserved, void* pUserData) {
    // Held from the lookup through Start, so a concurrent close cannot slip in between the two.
    PortLock lock(0);
    auto recorder = g_portManager.pAudioRecorder.Get();
    if (!recorder) {
        try {
            // The recorder stays in its slot after a close, so a later open finds and restarts the
            // same object.
            recorder = g_portManager.pAudioRecorder.SetIfEmpty(std::make_shared<AudioRecorder>());
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    return recorder->Start(pProc, nBitsPerSample, nSamplesPerSec, nLength, nReserved, pUserData);
}

QL_API BOOL QL_CALL QL_PLAY_CloseAudioRecord(void) {
    PortLock lock(0);
    auto recorder = g_portManager.pAudioRecorder.Get();
    // Null only while no recorder has been made or after unload; closing twice therefore returns 1
    // both times.
    if (!recorder)
        return 0;
    recorder->Close();
    return 1;
}

}  // extern "C"
