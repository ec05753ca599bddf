// The system clock.
#pragma once

#include <cstdint>

namespace vk::platform {

struct LocalTime {
    int year;   // e.g. 1997
    int month;  // 1..12
    int day;    // 1..31
    int hour;   // 0..23
    int minute; // 0..59
    int second; // 0..59
};

// Calendar time in whole seconds (the epoch is the system's).
int64_t CalendarSeconds();
// The local date and time now.
LocalTime LocalNow();

// The clock the core reads. The time commands and the start of a run go
// through these two pointers, which start at CalendarSeconds and LocalNow;
// a test points them at a clock of its own to check texts and spans at
// chosen moments, and puts them back afterwards.
extern int64_t (*calendarClock)();   // calendar seconds now
extern LocalTime (*localClock)();    // local date and time now

// calendarClock's seconds as the 32 bits that a run's start mark keeps;
// spans are taken modulo 2^32, so they stay right across the point where
// the seconds no longer fit.
inline int32_t CurrentCalendarTime() { return int32_t(uint32_t(uint64_t(calendarClock()))); }

} // namespace vk::platform
