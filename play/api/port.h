#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "crit_sec.h"
#include "msg_notify.h"
#include "player_host.h"
#include "qlplayer.h"
#include "shared_slot.h"

class KQPlay;
class CallBackSet;
class PortManager;

// One port of the table: its objects, lock, settings, key record and last
// error. It is also what the port's own objects are handed when they are
// made (the player, the engine, the data source, the output), so that only
// the exports look the table up.
class Port final : public PlayerHost {
public:
    Port() = default;
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    void Bind(PortManager* manager, int nPort) {
        m_manager = manager;
        m_number = nPort;
    }

    std::shared_ptr<PortCallbacks> Callbacks() const override;
    bool DrawHookWanted() const override;
    int Fluency() const override { return fluency.load(); }
    // A password holds while the file or stream it was given for stays
    // open, unless the record is set after it; otherwise the record's key.
    void CopyDecodeKey(BYTE (&key)[kDecodeKeyBytes]) const override;
    int PicQuality() const override { return picQuality.load(); }
    std::shared_ptr<DataSource> Source() const override { return source.Get(); }
    std::shared_ptr<PortOutput> Output() override;
    void SetLastError(int32_t code) override { lastError = code; }
    bool StreamOpenMode() const override { return streamOpenMode.load() != 0; }
    void ReportFileEnd() override;
    void ReportEncodingChange() override;

    CritSec lock;  // the port lock the exports take
    // Serialises the making of the port's objects (EnsurePort, the first
    // callback setter). Innermost: nothing else is taken while it is held.
    std::mutex create;
    SharedSlot<KQPlay> player;
    SharedSlot<DataSource> source;
    SharedSlot<PortOutput> output;
    SharedSlot<CallBackSet> callbacks;
    SharedSlot<MsgNotify> fileEndMsg;
    SharedSlot<MsgNotify> encChangeMsg;
    DecodeKeyRecord keyRecord{};  // written under the port lock
    // The host's password, for the port's source of this moment; null
    // drops one given before. The record's setters drop it too.
    void SetPassword(const BYTE (&key)[kDecodeKeyBytes], const std::shared_ptr<DataSource>& forSource);
    void DropPassword();
    std::atomic<int32_t> fluency{4};
    std::atomic<int32_t> picQuality{0};
    std::atomic<uint32_t> streamOpenMode{0};
    std::atomic<int32_t> lastError{0};

private:
    PortManager* m_manager = nullptr;
    int m_number = 0;
    mutable std::mutex m_passwordLock;  // the two below
    BYTE m_password[kDecodeKeyBytes] = {};
    std::weak_ptr<DataSource> m_passwordSource;
};
