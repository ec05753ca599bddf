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
// Monotonic milliseconds, for timeouts.
int64_t MonotonicMilliseconds();

} // namespace vk::platform
