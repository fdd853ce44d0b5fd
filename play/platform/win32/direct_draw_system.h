#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "direct_draw.h"
#include "step_failures.h"

// The steps of the DirectDraw layer that a test can make fail.
enum class DDrawStep {
    Enumerate,
    Create,
    CooperativeLevel,
    CreatePrimary,
    CreateOffscreen,
    GetCaps,
    CreateClipper,
    ClipperSetHWnd,
    SetClipper,
    Lock,
    Blt,
    Restore,
    Count
};

// What every DirectDraw device shares: the capabilities and FourCC formats
// the devices report and accept, the display epoch (a surface made in an
// older epoch is lost), counts of live objects, blits and vertical-blank
// waits, and the hooks that make a step fail.
class DirectDrawSystem {
public:
    static constexpr DWORD kAllCaps = DDCAPS_BLT | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH;
    static constexpr DWORD kAllFxCaps = DDFXCAPS_BLTSHRINKX | DDFXCAPS_BLTSHRINKY | DDFXCAPS_BLTSTRETCHX |
                                        DDFXCAPS_BLTSTRETCHY;
    static constexpr int kVBlankHz = 60;

    static DirectDrawSystem& Instance();

    DirectDrawSystem();
    DirectDrawSystem(const DirectDrawSystem&) = delete;
    DirectDrawSystem& operator=(const DirectDrawSystem&) = delete;

    // Configuration of every device (made before or after the call).
    void SetCaps(DWORD caps, DWORD fxCaps);
    DWORD Caps() const;
    DWORD FxCaps() const;
    // The FourCC codes an off-screen surface may have. By default only YV12:
    // it is filled by a plain copy of the picture's planes, is the smallest
    // of the three, and its blit converts straight into the window's pixels,
    // only those shown, so it is the cheapest a software device can show.
    static std::vector<DWORD> DefaultFourCCs();
    void SetFourCCs(const std::vector<DWORD>& fourccs);
    bool Accepts(DWORD fourcc) const;
    // Off-screen surfaces get their width and height rounded up to a multiple
    // of this, as devices with alignment rules make them; 1 by default.
    void SetSurfaceGranularity(int granularity);
    int SurfaceGranularity() const;

    // Test hooks. The next `times` calls of the step (every call when times
    // is negative) fail with the code.
    void FailStep(DDrawStep step, HRESULT code, int times = 1);
    // DD_OK, or the code of a failure set up for the step (used up by it).
    HRESULT TakeFailure(DDrawStep step);
    // Every surface made so far is lost, as after a change of the display
    // that kept its mode.
    void LoseSurfaces();
    // Default configuration, no failures set up.
    void Reset();

    // Changes with each change of the display and each LoseSurfaces.
    uint64_t DisplayEpoch() const;

    // Devices, surfaces and clippers alive.
    int LiveObjects() const { return m_live.load(); }
    uint64_t Blits() const { return m_blits.load(); }
    uint64_t VBlankWaits() const { return m_vblankWaits.load(); }

    void ObjectMade() { ++m_live; }
    void ObjectGone() { --m_live; }
    void CountBlit() { ++m_blits; }
    void CountVBlankWait() { ++m_vblankWaits; }

private:
    mutable std::mutex m_mutex;  // everything below but the counters
    DWORD m_caps;
    DWORD m_fxCaps;
    std::vector<DWORD> m_fourccs;
    int m_granularity = 1;
    StepFailures<DDrawStep, HRESULT> m_failures;
    uint64_t m_loses = 0;

    std::atomic<int> m_live{0};
    std::atomic<uint64_t> m_blits{0};
    std::atomic<uint64_t> m_vblankWaits{0};
};
