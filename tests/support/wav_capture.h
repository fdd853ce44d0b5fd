#pragma once

#include <string>

#include "support/temp_dir.h"
#include "support/wav_file.h"

// Sends the sound of every wave-out device into WAV files of a fresh folder
// (QLPLAYER_AUDIO=wav:...), with the wave-out layer's hooks and volume at
// their defaults; afterwards sound goes nowhere again.
class WavCapture {
public:
    WavCapture();
    ~WavCapture();
    WavCapture(const WavCapture&) = delete;
    WavCapture& operator=(const WavCapture&) = delete;

    // The file of the nth device that wrote (1 = the first).
    std::string Path(int n = 1) const;
    // False when the file is missing or no WAV file.
    bool Read(int n, WavFile* out) const { return WavFile::Read(Path(n), out); }
    const TempDir& Dir() const { return m_dir; }

    // Until the devices have played everything written to them (a close cuts
    // off what is still queued); false after a generous timeout.
    static bool WaitUntilPlayed();

private:
    TempDir m_dir;
};
