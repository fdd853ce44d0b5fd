#include "packed_time.h"

#include <ctime>

time_t PackedTimeToCalendar(PackedTime t) {
    struct tm tm {};
    tm.tm_sec = static_cast<int>(t & 0x3F);
    tm.tm_min = static_cast<int>((t >> 6) & 0x3F);
    tm.tm_hour = static_cast<int>((t >> 12) & 0x1F);
    tm.tm_mday = static_cast<int>((t >> 17) & 0x1F);
    tm.tm_mon = static_cast<int>((t >> 22) & 0x0F) - 1;
    tm.tm_year = static_cast<int>(t >> 26) + 100;
    tm.tm_isdst = -1;  // the system decides daylight saving
    return mktime(&tm);
}

uint32_t PackedTimeDifference(PackedTime a, PackedTime b) {
    time_t ta = PackedTimeToCalendar(a);
    time_t tb = PackedTimeToCalendar(b);
    if (ta == time_t(-1) || tb == time_t(-1) || ta <= tb)
        return 0;
    return static_cast<uint32_t>(ta - tb);
}
