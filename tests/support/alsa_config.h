#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

// While one lives, ALSA reads its configuration from a file of the given
// lines (ALSA_CONFIG_PATH), so a test sees a machine with a card or without
// one, whatever the machine has; the setting is put back after.
class AlsaConfig {
public:
    // ALSA's default device names a card that is missing. The card's number
    // is evaluated at each open, as a machine's own configuration is (ALSA
    // then asks the dynamic loader for the function).
    static constexpr const char* kNoCard =
        "pcm.!default { type hw card { @func getenv vars [ QLPLAYER_TEST_NO_SUCH_CARD ] default \"97\" } }\n";
    // ALSA's default device opens: its null device, which plays to nowhere.
    static constexpr const char* kNullDevice = "pcm.!default { type null }\n";

    explicit AlsaConfig(const char* lines) {
        if (const char* before = std::getenv("ALSA_CONFIG_PATH"))
            m_before = before;
        setenv("ALSA_CONFIG_PATH", m_dir.Write("asound.conf", lines).c_str(), 1);
    }
    ~AlsaConfig() {
        if (m_before)
            setenv("ALSA_CONFIG_PATH", m_before->c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
    }
    AlsaConfig(const AlsaConfig&) = delete;
    AlsaConfig& operator=(const AlsaConfig&) = delete;

private:
    TempDir m_dir;
    std::optional<std::string> m_before;
};
