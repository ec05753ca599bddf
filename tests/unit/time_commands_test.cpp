// The time commands against a clock the test sets.
#include "commands/timecmd.h"
#include "platform/clock.h"
#include "interp_script.h"

namespace vk::test {
namespace {

// The hooks installed in SetUp read these two at every call, so a test moves time by assigning to
// them before the step that asks for it.
int64_t fakeSeconds = 0;
platform::LocalTime fakeLocal{};

class TimeCommandsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        platform::calendarClock = [] { return fakeSeconds; };
        platform::localClock = [] { return fakeLocal; };
    }
    void TearDown() override {
        // The hooks are global and outlive the fixture, so the real clocks are put back for the
        // tests that follow.
        platform::calendarClock = platform::CalendarSeconds;
        platform::localClock = platform::LocalNow;
    }
};

TEST_F(TimeCommandsTest, SpanSinceTheMark) {
    struct Case {
        int64_t runStart;  // the clock at ResetRun
        int64_t markAt;    // the clock at @timestart, or -1 for none
        int64_t spanAt;    // the clock at @timespan
        const char* text;
    } cases[] = {
        {1000, 5000, 5000, "00:00:00"},
        {1000, 5000, 5000 + 3725, "01:02:05"},
        {1000, -1, 1000 + 59, "00:00:59"},                      // from the start of the run
        {0, 100, 100 + 100 * 3600 + 4 * 60 + 5, "100:04:05"},
        {1000, 5000, 4990, "00:00:10"},                         // the clock was set back
        {0x7FFFFFF0, 0x7FFFFFF0, 0x80000010, "00:00:32"},       // past 32-bit seconds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Load({"@timestart", "@timespan @var3"});
        // The clock must be set before ResetRun, because a run without @timestart measures from
        // there: 1000 to 1059 gives "00:00:59".
        fakeSeconds = c.runStart;
        ResetRun("");
        if (c.markAt >= 0) {
            fakeSeconds = c.markAt;
            EXPECT_EQ(ExecuteStep(), StepContinue);
        } else {
            // Steps over @timestart, so that the next ExecuteStep runs @timespan with no mark set.
            workArea->pc = 1;
        }
        fakeSeconds = c.spanAt;
        EXPECT_EQ(ExecuteStep(), StepContinue);
        // Two rows worth tracing: 4990 against a mark of 5000 gives 10 seconds rather than a
        // negative span, and 0x80000010 - 0x7FFFFFF0 is 0x20, or 32 seconds.
        EXPECT_EQ(Var(3), c.text);
        EXPECT_EQ(Var(0), ""); // no result in @var0
    }
}

TEST_F(TimeCommandsTest, RepeatedSpansMeasureFromTheSameMark) {
    Load({"@timestart", "@timespan @var1", "@timespan @var2"});
    fakeSeconds = 10;
    ResetRun("");
    // Each ExecuteStep runs one line: the mark at 10, then spans at 70 and 130. They give 60 and
    // 120 seconds; a @timespan that moved the mark would give one minute both times.
    ExecuteStep();
    fakeSeconds = 70;
    ExecuteStep();
    fakeSeconds = 130;
    ExecuteStep();
    EXPECT_EQ(Var(1), "00:01:00");
    EXPECT_EQ(Var(2), "00:02:00");
}

TEST_F(TimeCommandsTest, ClockTexts) {
    struct Case {
        platform::LocalTime now;
        const char* time;
        const char* date;
    } cases[] = {
        {{1997, 3, 5, 9, 5, 7}, "09:05:07", "97/03/05"},
        {{2005, 3, 5, 14, 15, 0}, "14:15:00", "05/03/05"},
        {{1999, 12, 31, 23, 59, 59}, "23:59:59", "99/12/31"},
        {{2000, 1, 1, 0, 0, 0}, "00:00:00", "00/01/01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        // Set before RunLines, which runs both clock commands. The date keeps two digits of the
        // year, so 2000 becomes "00".
        fakeLocal = c.now;
        RunLines({"@time @var1", "@date @var2", "@stop nomsg"});
        EXPECT_EQ(Var(1), c.time);
        EXPECT_EQ(Var(2), c.date);
    }
}

TEST(FormatSpanTest, HoursGrowPastTwoDigits) {
    struct Case {
        int64_t seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {3599, "00:59:59"}, {3600, "01:00:00"}, {360000, "100:00:00"},
                 {int64_t(0x80000000), "596523:14:08"}};
    // The last row by hand: 0x80000000 is 2147483648 seconds, 596523 hours leave 848, and that is
    // 14 minutes 8 seconds. A 32-bit signed count would already be negative there.
    for (const Case& c : cases) {
        char text[TextSize];
        FormatSpan(c.seconds, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.seconds;
    }
}

} // namespace
} // namespace vk::test
