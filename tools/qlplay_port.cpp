/*
 * Collects what the library's callbacks report into the shared g_reports and turns it into
 * answers: the bytes per picture, the key frames indexed, whether a length is known and why
 * nothing played. OnDemuxed, OnKeyNeeded and the two flag callbacks write while the player reads,
 * so flags and counts are atomic and the byte sums sit behind a mutex. The key has neither, so it
 * must be set before the port plays.
 */
#include "qlplay_port.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>

PortReports g_reports;

void BytesPerPicture::Add(bool picture, bool key, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The sums are copied before this key frame is added, so the span from m_first to m_last holds
    // the first key frame but not the last. With key frames of 100 bytes, each followed by three
    // pictures of 20, the second key frame leaves 160 bytes over 4 pictures, so Get gives 40.
    if (picture && key) {
        if (m_keys++ == 0)
            m_first = m_all;
        m_last = m_all;
    }
    // Sound and other frames add bytes but no picture, so the ratio covers all that was
    // demultiplexed.
    m_all.bytes += bytes;
    m_all.pictures += picture ? 1 : 0;
}

bool BytesPerPicture::Whole() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_keys >= 2;
}

double BytesPerPicture::Get() const {
    std::lock_guard<std::mutex> lock(m_lock);
    const Sums& from = m_keys >= 2 ? m_first : Sums{};
    const Sums& to = m_keys >= 2 ? m_last : m_all;
    const uint64_t pictures = to.pictures - from.pictures;
    // Two adjacent key frames span a single picture, which also gives 0.
    return pictures >= 2 ? double(to.bytes - from.bytes) / double(pictures) : 0.0;
}

void QL_CALL OnFileEnd(LONG, void*) { g_reports.fileEnd = true; }
void QL_CALL OnIndexReady(LONG, void*) { g_reports.indexReady = true; }

// The decoder asks when its key does not open a frame. The key given is
// handed over once more (a key set here decodes the same frame); asked
// again, it is the wrong key.
void QL_CALL OnKeyNeeded(LONG port, LONG, void*) {
    // The count goes up even without a key, because KeyTrouble reads it.
    if (++g_reports.keyAsks == 1 && !g_reports.key.empty())
        QL_PLAY_SetDecodePassword(port, g_reports.key.c_str());
}

void QL_CALL OnDemuxed(LONG, BYTE*, LONG nSize, DemuxFrameInfo* info, void*, void*) {
    if (!info)
        return;
    // A negative size counts as 0, since converting it to unsigned would add a huge number.
    g_reports.bytesPerPicture.Add(info->nType == 1, info->nSubType == 1, uint64_t(std::max<LONG>(nSize, 0)));
    if (info->nType == 1) {
        g_reports.videoCodec = info->nEncodeType;
        g_reports.pictureRate = info->nFrameRate;
        ++g_reports.videoFrames;
    } else if (info->nType == 2) {
        ++g_reports.soundFrames;
    }
}

// The block holds a header and one record per key frame, the end record
// last.
DWORD KeyFrameCount() {
    DWORD size = 0;
    QL_PLAY_GetRefValue(kPort, nullptr, &size);
    // Below 40 bytes the subtractions could wrap around. A block of 100 bytes holds a header and 4
    // records, so 3 key frames.
    return size >= 40 ? (size - 20) / 20 - 1 : 0;
}

bool LengthKnown() { return QL_PLAY_GetFileTime(kPort) > 0; }

namespace {
// The decoder module of a video codec, or null for a codec the library
// decodes itself.
const char* ModuleOf(int codec) {
    switch (codec) {
    case QL_CODEC_MPEG4:
        return "libdllmpeg4.so";
    case QL_CODEC_H264:
        return "libf264.so";
    default:
        return nullptr;
    }
}

const char* CodecName(int codec) {
    switch (codec) {
    case QL_CODEC_MPEG4:
        return "MPEG-4";
    case QL_CODEC_H264:
        return "H.264";
    case QL_CODEC_SVAC:
    case QL_CODEC_SVAC_RESET:
        return "SVAC";
    default:
        return "unknown";
    }
}

// The folder of the loaded libqlplayer.so, where it looks for its modules.
std::string LibraryFolder() {
    Dl_info info{};
    // An empty result makes WhyNothingPlayed skip its check for the module.
    if (!dladdr(reinterpret_cast<void*>(&QL_PLAY_Play), &info) || !info.dli_fname)
        return "";
    std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
}  // namespace

std::string KeyTrouble(const char* path) {
    const std::string& key = g_reports.key;
    if (g_reports.keyAsks == 0 || (g_reports.keyAsks == 1 && !key.empty()))
        return "";
    return key.empty() ? std::string("the video of ") + path + " is encrypted: give its key with -k KEY"
                       : std::string("the key given with -k does not open the video of ") + path;
}

// The causes are tested from the earliest stage on: no video frames, then the key, then the
// decoder module, so a later message can rely on the earlier ones being ruled out.
std::string WhyNothingPlayed(const char* path) {
    const unsigned video = g_reports.videoFrames.load();
    if (video == 0 && g_reports.indexReady)
        return std::string("no frames of ") + path + " play: the library indexes its records, but plays none of them";
    if (video == 0)
        return std::string("no frames found in ") + path + ": it is not a recording qlplay can play";
    std::string key = KeyTrouble(path);
    if (!key.empty())
        return key;
    const int codec = g_reports.videoCodec.load();
    const char* module = ModuleOf(codec);
    if (module) {
        const std::string folder = LibraryFolder();
        if (!folder.empty() && access((folder + "/" + module).c_str(), R_OK) != 0)
            return std::string("no decoder for the ") + CodecName(codec) + " video of " + path + ": " + module +
                   " is not in " + folder;
    }
    return std::string("none of the ") + std::to_string(video) + " " + CodecName(codec) + " video frames of " + path +
           " decoded";
}
