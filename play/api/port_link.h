#pragma once

#include "player_host.h"

class PortManager;

// One port's side of the port table, as the port's own objects see it: what
// they need of the port, handed to them when they are made, so that only the
// exports look the table up.
class PortLink final : public PlayerHost {
public:
    PortLink() = default;
    void Bind(PortManager* manager, int nPort) {
        m_manager = manager;
        m_port = nPort;
    }

    std::shared_ptr<PortCallbacks> Callbacks() const override;
    bool DrawHookWanted() const override;
    int Fluency() const override;
    const BYTE* DecodeKey() const override;
    std::shared_ptr<DataSource> Source() const override;
    std::shared_ptr<PortOutput> Output() override;
    void SetLastError(int32_t code) override;
    bool StreamOpenMode() const override;
    void ReportFileEnd() override;
    void ReportEncodingChange() override;

private:
    PortManager* m_manager = nullptr;
    int m_port = 0;
};
