#include "wave_out_system.h"

#include <cstdlib>
#include <cstring>

#include "alsa_wave_sink.h"
#include "debug_output.h"
#include "null_wave_sink.h"
#include "wav_file_sink.h"
#include "wave_out_device.h"

namespace {
// Wave-out handles are tagged serial numbers, never reused.
constexpr uintptr_t kHandleBase = uintptr_t(0xA0) << 40;
constexpr const char* kDefaultAlsaDevice = "default";
}  // namespace

WaveBackendChoice WaveBackendChoice::Parse(const char* text) {
    WaveBackendChoice c;
    if (!text || !*text)
        return c;
    const std::string s(text);
    if (s == "null") {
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

WaveOutSystem::~WaveOutSystem() {
    // Devices left open end their threads here.
    std::map<uintptr_t, std::shared_ptr<WaveOutDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        devices.swap(m_devices);
    }
    devices.clear();
}

HWAVEOUT WaveOutSystem::Add(std::shared_ptr<WaveOutDevice> device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uintptr_t h = kHandleBase + m_nextSerial++;
    try {
        m_devices.emplace(h, std::move(device));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return reinterpret_cast<HWAVEOUT>(h);
}

std::shared_ptr<WaveOutDevice> WaveOutSystem::Find(HWAVEOUT hwo) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(reinterpret_cast<uintptr_t>(hwo));
    return it == m_devices.end() ? nullptr : it->second;
}

void WaveOutSystem::Remove(HWAVEOUT hwo) {
    std::shared_ptr<WaveOutDevice> gone;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(reinterpret_cast<uintptr_t>(hwo));
    if (it != m_devices.end()) {
        gone = std::move(it->second);
        m_devices.erase(it);
    }
}

int WaveOutSystem::LiveDevices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_devices.size());
}

size_t WaveOutSystem::QueuedBlocks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const auto& [h, d] : m_devices)
        n += d->Queued();
    return n;
}

std::unique_ptr<WaveSink> WaveOutSystem::MakeSink(const WAVEFORMATEX& format, MMRESULT* pError) {
    const WaveBackendChoice choice = WaveBackendChoice::Parse(std::getenv("QLPLAYER_AUDIO"));
    std::unique_ptr<WaveSink> sink;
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
        sink = AlsaWaveSink::Open(choice.argument, format);
        break;
    case WaveBackendChoice::Kind::Auto:
        sink = AlsaWaveSink::Open(kDefaultAlsaDevice, format);
        if (!sink)
            sink = std::make_unique<NullWaveSink>(format);
        break;
    case WaveBackendChoice::Kind::Unknown:
        OutputDebugText(("wave out: unknown QLPLAYER_AUDIO backend \"" + choice.argument + "\"\n").c_str());
        break;
    }
    if (!sink)
        *pError = MMSYSERR_NODRIVER;
    return sink;
}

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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(use) + path.substr(dot);
}

void WaveOutSystem::FailStep(WaveStep step, MMRESULT code, int times) { m_failures.Set(step, code, times); }

MMRESULT WaveOutSystem::TakeFailure(WaveStep step) { return m_failures.Take(step); }

void WaveOutSystem::Hold(bool held) {
    m_held = held;
    std::vector<std::shared_ptr<WaveOutDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [h, d] : m_devices)
            devices.push_back(d);
    }
    for (auto& d : devices)
        d->Wake();
}

void WaveOutSystem::Reset() {
    m_failures.Clear();
    m_volume = 0xFFFFFFFFu;
    Hold(false);
}
