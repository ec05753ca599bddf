// The system clock: calendar seconds since 1970 and local time.
#include "platform/clock.h"

#include <windows.h>

namespace vk::platform {

int64_t (*calendarClock)() = CalendarSeconds;
LocalTime (*localClock)() = LocalNow;

int64_t CalendarSeconds() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // 100-nanosecond intervals since 1601-01-01; 1970 is 11644473600 s later.
    uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return int64_t(t / 10000000ULL) - 11644473600LL;
}

LocalTime LocalNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

} // namespace vk::platform
