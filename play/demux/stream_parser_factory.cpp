/*
 * Picks the maker function for a stream type and calls it to build the parser. A table of
 * overrides indexed by stream type is consulted first; without an active override, the maker comes
 * from the format list. The table is shared by the whole process, so a replacement affects later
 * Create calls with any list.
 */
#include "stream_parser_factory.h"

#include <atomic>
#include <new>

namespace {

constexpr int kTypeSlots = 16;

struct Override {
    std::atomic<bool> active{false};
    std::atomic<StreamParserFactory::Maker> maker{nullptr};
};

Override* Overrides() {
    static Override overrides[kTypeSlots];
    return overrides;
}

StreamParserFactory::Maker MakerOf(FormatList formats, int streamType) {
    if (streamType > 0 && streamType < kTypeSlots) {
        Override& o = Overrides()[streamType];
        // An active override with a null maker yields null here; it does not fall back to the
        // list.
        if (o.active.load())
            return o.maker.load();
    }
    const ContainerFormat* format = FormatOfStream(formats, streamType);
    return format ? format->makeStreamParser : nullptr;
}
}  // namespace

std::unique_ptr<StreamParser> StreamParserFactory::Create(FormatList formats, int streamType, BYTE* buffer,
                                                          uint32_t capacity, const FrameInfo& detected) {
    Maker maker = MakerOf(formats, streamType);
    if (!maker || !buffer)
        return nullptr;
    return maker(buffer, capacity, detected);
}

void StreamParserFactory::ReplaceForTest(int streamType, Maker maker) {
    if (streamType <= 0 || streamType >= kTypeSlots)
        return;
    // The maker is stored before the flag, so a reader that finds the override active also finds
    // its maker.
    Overrides()[streamType].maker.store(maker);
    Overrides()[streamType].active.store(true);
}

void StreamParserFactory::RestoreForTest(int streamType) {
    if (streamType > 0 && streamType < kTypeSlots)
        Overrides()[streamType].active.store(false);
}
