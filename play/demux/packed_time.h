#pragma once

#include <cstdint>
#include <ctime>

// A local date and time in 32 bits, least significant first: second (6 bits),
// minute (6), hour (5), day (5), month 1-12 (4), year - 2000 (6).
using PackedTime = uint32_t;

// Whole seconds from b to a, both taken as local times; 0 unless a is later.
// Fields beyond their calendar range (a second of 60) carry into the next unit.
uint32_t PackedTimeDifference(PackedTime a, PackedTime b);

// The same difference of two calendar times of PackedTimeToCalendar: 0 when
// either is -1 or a is not later.
uint32_t CalendarDifference(time_t a, time_t b);

// The calendar time of a packed local time (the system decides daylight
// saving); -1 when it cannot be represented.
time_t PackedTimeToCalendar(PackedTime t);

// A packed local time plus whole seconds, packed again (the year kept to its
// six bits); t itself when it cannot be converted.
PackedTime PackedTimeAddSeconds(PackedTime t, uint64_t seconds);

// A local broken-down time packed: second, minute, hour and day as they are,
// month 1-12, year - 2000.
PackedTime PackTm(const struct tm& tm);
