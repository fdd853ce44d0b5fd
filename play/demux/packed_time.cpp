/*
 * Converts packed local times to calendar seconds and back, so that differences and sums are
 * worked out in time_t. A failed mktime yields -1, which the difference turns into 0 and the
 * addition into its unchanged input.
 */
#include "packed_time.h"

#include <cstdint>
#include <ctime>

time_t PackedTimeToCalendar(PackedTime t) {
    struct tm tm {};
    tm.tm_sec = static_cast<int>(t & 0x3F);
    tm.tm_min = static_cast<int>((t >> 6) & 0x3F);
    tm.tm_hour = static_cast<int>((t >> 12) & 0x1F);
    tm.tm_mday = static_cast<int>((t >> 17) & 0x1F);
    tm.tm_mon = static_cast<int>((t >> 22) & 0x0F) - 1;
    // tm_year counts from 1900: a stored 24 becomes 124, the year 2024.
    tm.tm_year = static_cast<int>(t >> 26) + 100;
    tm.tm_isdst = -1;  // the system decides daylight saving
    return mktime(&tm);
}

uint32_t CalendarDifference(time_t a, time_t b) {
    if (a == time_t(-1) || b == time_t(-1) || a <= b)
        return 0;
    return static_cast<uint32_t>(a - b);
}

uint32_t PackedTimeDifference(PackedTime a, PackedTime b) {
    return CalendarDifference(PackedTimeToCalendar(a), PackedTimeToCalendar(b));
}

PackedTime PackTm(const struct tm& tm) {
    // Each field is masked to its width, so 2064 (tm_year 164, less 100 is 64) wraps to a stored
    // 0.
    return PackedTime(tm.tm_sec & 0x3F) | PackedTime(tm.tm_min & 0x3F) << 6 | PackedTime(tm.tm_hour & 0x1F) << 12 |
           PackedTime(tm.tm_mday & 0x1F) << 17 | PackedTime((tm.tm_mon + 1) & 0x0F) << 22 |
           PackedTime((tm.tm_year - 100) & 0x3F) << 26;
}

PackedTime PackedTimeAddSeconds(PackedTime t, uint64_t seconds) {
    const time_t base = PackedTimeToCalendar(t);
    if (base == time_t(-1) || seconds > uint64_t(INT32_MAX))
        return t;
    const time_t sum = base + static_cast<time_t>(seconds);
    struct tm tm {};
    if (!localtime_r(&sum, &tm))
        return t;
    return PackTm(tm);
}
