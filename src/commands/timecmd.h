// The clock the time commands and the run start read.
//
// Both readers go through these two pointers, which start at the system
// clock (platform/clock.h); a test points them at a clock of its own to
// check texts and spans at chosen moments, and puts them back afterwards.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace vk {

extern int64_t (*calendarClock)();            // calendar seconds now
extern platform::LocalTime (*localClock)();   // local date and time now

// The calendar time as the 32-bit seconds that timeStart holds.
int32_t CurrentCalendarTime();

// "hh:mm:ss" of a span of s seconds (s >= 0); hours take more digits past 99.
void FormatSpan(int64_t s, char* out, int size);

} // namespace vk
