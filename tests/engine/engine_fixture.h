#pragma once

// Shared pieces of the engine tests: frame records made by hand, decoders
// that answer on cue through the engine's decoder seam, and a recorder of
// the frame callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "callback_set.h"
#include "frame_info.h"
#include "globals.h"
#include "play_engine.h"
#include "support/fake_port_host.h"
#include "support/frame_recorder.h"

namespace engine_test {

using Bytes = std::vector<BYTE>;

// n payload bytes without a zero byte (so without the skip pattern).
inline Bytes Filler(size_t n, BYTE seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<BYTE>(1 + (seed + i * 7) % 250);
    return b;
}

// A frame record over bytes of its own: an 8-byte header, then the payload.
class TestFrame {
public:
    static constexpr size_t kHeader = 8;

    TestFrame(uint32_t type, uint32_t subType, Codec codec, Bytes payload) : m_bytes(kHeader, 0xA5) {
        m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
        m_info.nType = type;
        m_info.nSubType = subType;
        m_info.nEncodeType = codec;
        m_info.nDataLen = static_cast<uint32_t>(payload.size());
        m_info.nWidth = 704;
        m_info.nHeight = 576;
        m_info.nFrameRate = 25;
        m_info.nChannels = 1;
        m_info.nBitsPerSample = 16;
        m_info.nSamplesPerSec = 8000;
    }

    // The record, its pointers over this frame's own bytes.
    FrameInfo* Info() {
        m_info.pFrame = m_bytes.data();
        m_info.pData = m_bytes.data() + kHeader;
        m_info.nFrameLen = static_cast<uint32_t>(m_bytes.size());
        return &m_info;
    }
    FrameInfo& Fields() { return m_info; }
    const BYTE* PayloadAddress() const { return m_bytes.data() + kHeader; }
    const BYTE* FrameAddress() const { return m_bytes.data(); }

private:
    Bytes m_bytes;
    FrameInfo m_info{};
};

inline TestFrame IFrame(Codec codec = Codec::kH264, uint32_t w = 704, uint32_t h = 576, Bytes payload = Filler(64)) {
    TestFrame f(kFrameVideo, kVideoI, codec, std::move(payload));
    f.Fields().nWidth = w;
    f.Fields().nHeight = h;
    return f;
}

inline TestFrame PFrame(Codec codec = Codec::kH264, Bytes payload = Filler(48)) {
    return TestFrame(kFrameVideo, kVideoP, codec, std::move(payload));
}

inline TestFrame AudioFrame(Codec codec, Bytes payload) { return TestFrame(kFrameAudio, 0, codec, std::move(payload)); }

inline TestFrame DataFrame(uint32_t subType, Bytes payload) {
    return TestFrame(kFrameData, subType, Codec::kNone, std::move(payload));
}

// What a scripted decoder saw and what it answers.
struct DecoderScript {
    std::deque<DecodeStatus> results;  // next results; then defaultResult
    DecodeStatus defaultResult = DecodeStatus::kOutput;
    int decodes = 0;
    int resets = 0;
    int opens = 0;
    std::vector<std::pair<int, int>> picSizes;
    int lastOutSize = 0;
    BYTE fill = 0x42;    // a picture's bytes
    bool writes = true;  // false: a picture reported without a byte written
    std::vector<int> controls;
    // SVAC only: a stream encrypted with wantKey (when keyed), the key
    // record last given, the SVC mode and the text to hand out once.
    bool keyed = false;
    std::array<BYTE, 16> wantKey{};
    std::array<BYTE, 20> key{};
    int keyState = 1;
    int svcMode = 0;
    std::string extText;
    bool extPending = false;
    int w = 0;
    int h = 0;

    DecodeStatus Decode(DecodeOutput& out) {
        ++decodes;
        lastOutSize = out.nCapacity;
        if (keyed && std::memcmp(key.data(), wantKey.data(), wantKey.size()) != 0) {
            const DecodeStatus r = keyState == 1 ? DecodeStatus::kKeyFirst : DecodeStatus::kKeyAgain;
            keyState = 2;
            return r;
        }
        DecodeStatus r = defaultResult;
        if (!results.empty()) {
            r = results.front();
            results.pop_front();
        }
        if (r == DecodeStatus::kOutput && writes) {
            const size_t picture = static_cast<size_t>(w) * h * 3 / 2;
            std::memset(out.pBuf, fill, std::min(picture, static_cast<size_t>(out.nCapacity)));
            out.nBytes = static_cast<int>(svcMode == 2 ? picture * 5 / 4 : picture);
        }
        if (r == DecodeStatus::kOutput && !extText.empty())
            extPending = true;
        return r;
    }
};

// Decode, Reset and SetPicSize of both scripted decoders.
template <typename Base>
class Scripted : public Base {
public:
    explicit Scripted(std::shared_ptr<DecoderScript> s) : m_s(std::move(s)) {}
    DecodeStatus Decode(const DecodeInput&, DecodeOutput& out) override { return m_s->Decode(out); }
    int Reset() override {
        ++m_s->resets;
        m_s->keyState = 1;
        return 0;
    }
    void SetPicSize(int w, int h) override {
        m_s->picSizes.emplace_back(w, h);
        m_s->w = w;
        m_s->h = h;
    }

protected:
    std::shared_ptr<DecoderScript> m_s;
};

class ScriptedMpeg4 final : public Scripted<Mpeg4VideoDecoder> {
public:
    using Scripted::Scripted;
    int Open(int, HWND) override {
        ++m_s->opens;
        return 0;
    }
    int Control(int nMode, int) override {
        m_s->controls.push_back(nMode);
        return 0;
    }
};

class ScriptedSvac final : public Scripted<SvacVideoDecoder> {
public:
    using Scripted::Scripted;
    int Open() override {
        ++m_s->opens;
        m_s->keyState = 1;
        m_s->svcMode = 0;
        return 0;
    }
    void SetParamBlock(const BYTE* pKey, size_t nLen) override {
        m_s->key.fill(0);
        std::memcpy(m_s->key.data(), pKey, std::min(nLen, m_s->key.size()));
    }
    void SetSvcMode(int nMode) override { m_s->svcMode = nMode; }
    const char* GetExtText() override {
        if (!m_s->extPending)
            return nullptr;
        m_s->extPending = false;
        return m_s->extText.c_str();
    }
};

using FrameLog = FrameRecorder;

inline std::vector<FrameCall> OfType(const std::vector<FrameCall>& calls, int type) {
    std::vector<FrameCall> out;
    for (const auto& c : calls)
        if (c.type == type)
            out.push_back(c);
    return out;
}

// An engine with scripted MPEG-4 and SVAC decoders, opened on a port.
struct ScriptedEngine {
    std::shared_ptr<DecoderScript> mpeg4 = std::make_shared<DecoderScript>();
    std::shared_ptr<DecoderScript> svac = std::make_shared<DecoderScript>();
    std::unique_ptr<PlayEngine> engine;
    FakePortHost host;

    explicit ScriptedEngine(int port = 5, bool noClock = true, int streamMode = PlayEngine::kStreamFile,
                            int bufferCount = 30, int fluency = 4)
        : host(port) {
        host.fluency = fluency;
        engine = std::make_unique<PlayEngine>(
            PlayEngineDecoders{std::make_unique<ScriptedMpeg4>(mpeg4), std::make_unique<ScriptedSvac>(svac)});
        PlayEngineOpenParams p;
        p.nPort = port;
        p.pHost = &host;
        p.pFrameSink = FrameLog::Get().SinkFor(p.nPort);
        p.nBufferCount = bufferCount;
        p.nStreamMode = streamMode;
        p.bNoClock = noClock ? 1 : 0;
        engine->Open(&p);
        // Writers of a test never wait for a reader.
        engine->Clock().GetVideoQueue().SetSleepForTest([](unsigned) {});
        FrameLog::Get().Take();
    }
    ~ScriptedEngine() {
        engine->Stop();
        engine.reset();
    }

    PlayEngine* operator->() { return engine.get(); }
    void Feed(TestFrame& f) { engine->HandleFrame(f.Info()); }
    void Feed(TestFrame&& f) { engine->HandleFrame(f.Info()); }
};

}  // namespace engine_test
