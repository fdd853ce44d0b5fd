/*
 * This project's own SVAC test bitstream, the only input the stand-in SVAC
 * library decodes. One frame, all numbers little-endian:
 *
 *   0  4  magic "QSV1"
 *   4  1  flags: SVAC_TB_ENCRYPTED, SVAC_TB_ENHANCED, SVAC_TB_EXTENSION
 *   5  1  header length: 16, or 32 when encrypted (a 16-byte counter block follows)
 *   6  2  base-layer width  (even, 2 to 4096)
 *   8  2  base-layer height (even, 2 to 4096)
 *  10  2  extension length in bytes (after the payload)
 *  12  4  payload length in bytes
 *  16 16  AES-128-CTR initial counter block (encrypted frames only)
 *
 * Payload: when encrypted, the 16-byte check text SVAC_TB_CHECK first (it
 * tells a wrong key); then the base layer as planar 4:2:0 (w x h x 3/2
 * bytes) and, with SVAC_TB_ENHANCED, the enhancement layer of 2w x 2h. An
 * encrypted payload is AES-128 in counter mode over all of it.
 *
 * Extension (plain): a time record of 8 bytes: present flag, year (2),
 * month, day, hour, minute, second.
 */
#ifndef SVAC_BITSTREAM_H
#define SVAC_BITSTREAM_H

#include <cstddef>
#include <cstdint>

namespace svac_tb {

inline constexpr uint8_t kMagic[4] = {'Q', 'S', 'V', '1'};
inline constexpr uint8_t kEncrypted = 1;
inline constexpr uint8_t kEnhanced = 2;
inline constexpr uint8_t kExtension = 4;
inline constexpr size_t kHeader = 16;
inline constexpr size_t kCounter = 16;
inline constexpr size_t kCheckLen = 16;
inline constexpr char kCheck[kCheckLen + 1] = "QSV1 key check..";
inline constexpr size_t kTimeRecord = 8;
inline constexpr int kMaxSide = 4096;

struct Frame {
    uint8_t flags = 0;
    int baseWidth = 0;
    int baseHeight = 0;
    const uint8_t* counter = nullptr;  // encrypted frames
    const uint8_t* payload = nullptr;
    size_t payloadLen = 0;
    const uint8_t* extension = nullptr;
    size_t extensionLen = 0;

    size_t BaseBytes() const { return static_cast<size_t>(baseWidth) * baseHeight * 3 / 2; }
    size_t EnhBytes() const { return flags & kEnhanced ? BaseBytes() * 4 : 0; }
};

// Reads the frame's layout; false unless every length agrees with the
// header and the data holds exactly the frame.
bool Parse(const uint8_t* data, size_t len, Frame* out);

struct TimeRecord {
    bool present = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// The time record of an extension; false when it is too short.
bool ParseTime(const uint8_t* ext, size_t len, TimeRecord* out);

}  // namespace svac_tb

#endif
