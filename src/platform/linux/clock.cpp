// The system clock on POSIX systems.
#include "platform/clock.h"

#include <ctime>

namespace vk::platform {

// Both pointers start from constant addresses, so they are set before any static constructor runs.
int64_t (*calendarClock)() = CalendarSeconds;
LocalTime (*localClock)() = LocalNow;

int64_t CalendarSeconds() { return int64_t(time(nullptr)); }

LocalTime LocalNow() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    // tm counts years from 1900 and months from 0: 97 and 0 become 1997 and 1.
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

} // namespace vk::platform
