/*
 * Holds what the output devices share: the handle table, the volume, the hold flag, the test
 * failures and the choice of sink. MakeSink parses the setting at each open and falls back to a
 * null sink when the chosen one does not open. Answers about ALSA devices and the use counts of
 * WAV paths are remembered under m_mutex, which is released before a device is tried or a path is
 * built. Hold and Reset reach the running devices by waking their threads.
 */
#include "wave_out_system.h"

#include <cstdlib>
#include <cstring>

#include "alsa_wave_sink.h"
#include "debug_output.h"
#include "module_loader.h"
#include "null_wave_sink.h"
#include "wav_file_sink.h"
#include "wave_out_device.h"

namespace {
constexpr uintptr_t kHandleTag = 0xA0;
constexpr const char* kDefaultAlsaDevice = "default";

// The ALSA device the setting chooses, or empty when it chooses no ALSA device.
std::string AlsaDeviceOf(const WaveBackendChoice& choice) {
    if (choice.kind == WaveBackendChoice::Kind::Auto)
        return kDefaultAlsaDevice;
    return choice.kind == WaveBackendChoice::Kind::Alsa ? choice.argument : std::string();
}
}  // namespace

// Null or empty text leaves the default choice. "alsa:hw:1" gives Alsa with the argument "hw:1"; a
// prefix with nothing after it, such as "wav:", counts as unknown and keeps the whole text for the
// message.
WaveBackendChoice WaveBackendChoice::Parse(const char* text, const char* quietName) {
    WaveBackendChoice c;
    if (!text || !*text)
        return c;
    const std::string s(text);
    if (s == quietName) {
        c.kind = Kind::Null;
    } else if (s.rfind("wav:", 0) == 0 && s.size() > 4) {
        c.kind = Kind::Wav;
        c.argument = s.substr(4);
    } else if (s == "alsa") {
        c.kind = Kind::Alsa;
        c.argument = kDefaultAlsaDevice;
    } else if (s.rfind("alsa:", 0) == 0 && s.size() > 5) {
        c.kind = Kind::Alsa;
        c.argument = s.substr(5);
    } else {
        c.kind = Kind::Unknown;
        c.argument = s;
    }
    return c;
}

WaveOutSystem& WaveOutSystem::Instance() {
    static WaveOutSystem system;
    return system;
}

WaveOutSystem::WaveOutSystem() : m_devices(kHandleTag) {}

WaveOutSystem::~WaveOutSystem() = default;

HWAVEOUT WaveOutSystem::Add(std::shared_ptr<WaveOutDevice> device) { return m_devices.Add(std::move(device)); }

std::shared_ptr<WaveOutDevice> WaveOutSystem::Find(HWAVEOUT hwo) const { return m_devices.Find(hwo); }

void WaveOutSystem::Remove(HWAVEOUT hwo) { m_devices.Remove(hwo); }

int WaveOutSystem::LiveDevices() const { return m_devices.Count(); }

size_t WaveOutSystem::QueuedBlocks() const {
    size_t n = 0;
    // Each device is locked in its turn, so while devices play the sum is not a snapshot of one
    // moment.
    m_devices.ForEach([&n](const WaveOutDevice& d) { n += d.Queued(); });
    return n;
}

// No setting makes this return null: whatever does not open ends as a null sink, and *pError stays
// MMSYSERR_NOERROR.
std::unique_ptr<WaveSink> WaveOutSystem::MakeSink(const WAVEFORMATEX& format, MMRESULT* pError) {
    const WaveBackendChoice choice = WaveBackendChoice::Parse(std::getenv("QLPLAYER_AUDIO"));
    std::unique_ptr<WaveSink> sink;
    std::string why;
    *pError = MMSYSERR_NOERROR;
    switch (choice.kind) {
    case WaveBackendChoice::Kind::Null:
        sink = std::make_unique<NullWaveSink>(format);
        break;
    case WaveBackendChoice::Kind::Wav:
        sink = std::make_unique<WavFileSink>(format, choice.argument,
                                             [this](const std::string& path) { return TakeWavPath(path); });
        break;
    case WaveBackendChoice::Kind::Alsa:
    case WaveBackendChoice::Kind::Auto: {
        // ALSA would ask the loader, which the unloading thread holds; the
        // device is closed again as soon as the unload stops its port.
        if (ModuleLoader::Unloading())
            return std::make_unique<NullWaveSink>(format);
        const std::string device = AlsaDeviceOf(choice);
        // A device remembered as not opening is not tried again until Reset. One that opened
        // before may still give no sink here, which the fallback below catches.
        if (AlsaDeviceOpens(device))
            sink = AlsaWaveSink::Open(device, format, &why);
        else
            why = "ALSA device " + device + " does not open";
        break;
    }
    case WaveBackendChoice::Kind::Unknown:
        why = "unknown QLPLAYER_AUDIO backend \"" + choice.argument + "\"";
        break;
    }
    if (!sink) {
        // Without a device the player would have nothing to pace its sound
        // by: a backend that does not open plays to nowhere at real speed.
        OutputDebugText(("wave out: " + why + "; the sound goes to null\n").c_str());
        sink = std::make_unique<NullWaveSink>(format);
    }
    return sink;
}

// Tries the device ahead of time only to have the answer remembered for MakeSink; the result
// itself is ignored.
void WaveOutSystem::SettleAlsaDevice() {
    const std::string device = AlsaDeviceOf(WaveBackendChoice::Parse(std::getenv("QLPLAYER_AUDIO")));
    if (!device.empty() && !ModuleLoader::Unloading())
        AlsaDeviceOpens(device);
}

bool WaveOutSystem::AlsaDeviceOpens(const std::string& device) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (auto it = m_alsaOpens.find(device); it != m_alsaOpens.end())
            return it->second;
    }
    // Tried with no lock held; of two first tries at once, the first answer holds.
    const bool opens = AlsaWaveSink::DeviceOpens(device);
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_alsaOpens.emplace(device, opens).first->second;
}

// Gives each use of a path its own file name, so a second device does not write over the first:
// "out/a.wav" is followed by "out/a-2.wav". The counts go by the exact path text and are kept
// across Reset.
std::string WaveOutSystem::TakeWavPath(const std::string& path) {
    int use;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        use = ++m_wavUses[path];
    }
    if (use == 1)
        return path;
    // The suffix goes before an extension of the file's own name.
    const size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot in a directory name or at the start of the file name begins no extension: the third
    // use of "out.d/a" gives "out.d/a-3", the second of ".a" gives ".a-2". Without a slash, slash
    // + 1 wraps to 0, which covers the last case.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(use) + path.substr(dot);
}

void WaveOutSystem::FailStep(WaveStep step, MMRESULT code, int times) { m_failures.Set(step, code, times); }

MMRESULT WaveOutSystem::TakeFailure(WaveStep step) { return m_failures.Take(step); }

void WaveOutSystem::Hold(bool held) {
    // Set before the wake-ups, or a woken thread would still see the old value and go back to
    // waiting.
    m_held = held;
    m_devices.ForEach([](WaveOutDevice& d) { d.Wake(); });
}

void WaveOutSystem::Reset() {
    m_failures.Clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The next open tries its ALSA device anew.
        m_alsaOpens.clear();
    }
    // Full volume on both channels, at which the devices skip scaling.
    m_volume = 0xFFFFFFFFu;
    Hold(false);
}
