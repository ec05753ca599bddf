// The time commands: clock texts, the start mark and the span since it.
#include <cstdio>

#include "commands/timecmd.h"
#include "compiler/compiler.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "platform/clock.h"

namespace vk {

void FormatSpan(int64_t s, char* out, int size) {
    int64_t hours = s / 3600;
    int64_t rest = s - hours * 3600;
    int64_t minutes = rest / 60;
    snprintf(out, size_t(size), "%02lld:%02lld:%02lld", (long long)hours, (long long)minutes,
             (long long)(rest - minutes * 60));
}

int16_t ExecClockText(const ScriptRecord& r, ClockText which) {
    platform::LocalTime t = platform::localClock();
    char text[TextSize];
    if (which == ClockText::Time) {
        snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    } else {
        snprintf(text, sizeof text, "%02d/%02d/%02d", t.year % 100, t.month, t.day);
    }
    SetVar(r.p0, text);
    return StepNext;
}

int16_t ExecTimeStart(const ScriptRecord& /*r*/) {
    workArea->timeStart = platform::CurrentCalendarTime();
    return StepNext;
}

int16_t ExecTimeSpan(const ScriptRecord& r) {
    int32_t span = int32_t(uint32_t(platform::CurrentCalendarTime()) - uint32_t(workArea->timeStart));
    int64_t seconds = span < 0 ? -int64_t(span) : span; // a clock set back counts forward
    char text[TextSize];
    FormatSpan(seconds, text, sizeof text);
    SetVar(r.p0, text);
    return StepNext;
}

} // namespace vk
