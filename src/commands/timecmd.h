// What the time commands share with their tests. The clock they read,
// and the run's start with them, is platform/clock.h's calendarClock and
// localClock.
#pragma once

#include <cstdint>

namespace vk {

// "hh:mm:ss" of a span of s seconds (s >= 0); hours take more digits past 99.
void FormatSpan(int64_t s, char* out, int size);

} // namespace vk
