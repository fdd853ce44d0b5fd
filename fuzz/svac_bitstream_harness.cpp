/*
 * Decodes one frame with a decoder made for that input alone, so no state carries over, then
 * checks that status, byte count and text agree.
 */
#include "fuzz/svac_bitstream_harness.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "svac_decoder.h"

void RunSvacBitstreamHarness(const uint8_t* data, size_t size) {
    // One configuration byte and at least one frame byte, so n is never 0.
    if (size < 2)
        return;
    static const int kSizes[4][2] = {{352, 288}, {704, 576}, {176, 144}, {354, 290}};
    const int mode = data[0] & 3;
    const int* wh = kSizes[(data[0] >> 3) & 3];
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> frame(new uint8_t[n]);
    std::memcpy(frame.get(), data + 1, n);

    SvacDecoder d;
    d.Open();
    d.SetPicSize(wh[0], wh[1]);
    d.SetSvcMode(mode);
    if (data[0] & 4)
        d.SetParamBlock(reinterpret_cast<const BYTE*>(kSvacHarnessKey), sizeof kSvacHarnessKey - 1);
    // Exactly the engine's picture buffer: the room for the base behind it.
    const size_t room = static_cast<size_t>(wh[0]) * wh[1] * 3 / 2 * 5 / 4;
    // At 352x288 a picture takes 152064 bytes and the room is 190080.
    std::vector<BYTE> out(room);
    DecodeOutput o{out.data(), static_cast<int>(room)};
    const DecodeStatus r = d.Decode({frame.get(), static_cast<int>(n)}, o);
    if (r == DecodeStatus::kKeyAgain || r == DecodeStatus::kSkipped)
        std::abort();  // the first key failure only, and nothing passed over
    const int picture = wh[0] * wh[1] * 3 / 2;
    // Only mode 2 may report the whole room instead of one picture.
    if (r == DecodeStatus::kOutput && o.nBytes != picture && !(mode == 2 && static_cast<size_t>(o.nBytes) == room))
        std::abort();
    if (r != DecodeStatus::kOutput && o.nBytes != 0)
        std::abort();
    const char* text = d.GetExtText();
    // The length must stay below the limit to leave space for the terminator.
    if (text && std::strlen(text) >= SvacDecoder::kExtTextSize)
        std::abort();
}
