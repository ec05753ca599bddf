// The step frame: no-op lines, @stop, the end of the script, ResetRun.
#include <cstring>

#include "platform/clock.h"
#include "interp_script.h"

namespace vk::test {
namespace {

using InterpExecutorTest = ScriptTest;

TEST_F(InterpExecutorTest, LinesThatDoNothingLetTheNextLineRun) {
    // An unpaired @loop or @endmenu counts as a no-op here too: no partner line is looked for when
    // it runs.
    const char* lines[] = {"", " ,\t, ", "@rem anything at all", "@label here", "@loop",
                           "@item caption here", "@endmenu", "@waitscript \"Drop here\""};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        Outcome o = RunLines({line, "@num1 = 7", "@stop nomsg"});
        EXPECT_EQ(o.result, StepStop);
        EXPECT_TRUE(o.boxes.empty());
        EXPECT_EQ(Num(1), 7);
        // Lines count from 0: the tested line is 0, the assignment 1, and @stop leaves pc on
        // itself.
        EXPECT_EQ(workArea->pc, 2);
    }
}

TEST_F(InterpExecutorTest, StopEndsTheRunByItsOption) {
    // The mixed-case "@STOP Quit" also pins that command and option match in any letter case.
    struct Case {
        const char* line;
        int16_t result;
        std::vector<std::string> boxes;
    } cases[] = {
        {"@stop", StepStop, {"information: 正常終了しました"}},
        {"@stop nomsg", StepStop, {}},
        {"@STOP Quit", StepQuit, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Outcome o = RunLines({"@rem first", c.line, "@num1 = 1"});
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.boxes, c.boxes);
        EXPECT_EQ(workArea->pc, 1); // on the @stop line
        EXPECT_EQ(Num(1), 0);       // the line after it never ran
    }
}

TEST_F(InterpExecutorTest, RunningPastTheLastLineShowsTheEndBoxWithoutLineNumber) {
    Load({"@num1 = 1", "@num2 = 2"});
    ResetRun("");
    EXPECT_EQ(ExecuteStep(), StepContinue);
    EXPECT_EQ(ExecuteStep(), StepContinue);
    Outcome o = Continue(1);
    EXPECT_EQ(o.result, StepStop);
    EXPECT_EQ(o.boxes, std::vector<std::string>{EndBox()});
    EXPECT_EQ(workArea->pc, 2);
    EXPECT_EQ(Num(2), 2);
}

TEST_F(InterpExecutorTest, LineErrorNamesTheLineAndKeepsTheVariables) {
    // The failing expression has index 6, while the box counts from 1 and says 7; empty and @rem
    // lines are counted as well.
    Outcome o = RunLines({"@var1 = kept", "@num1 = 5", "@rem", "", "@rem", "", "@num2 = 1 - - 1",
                          "@num3 = 3"});
    EXPECT_EQ(o.result, StepStop);
    EXPECT_EQ(o.boxes, std::vector<std::string>{LineError("演算式に誤りがあります", 7)});
    EXPECT_EQ(workArea->pc, 6);
    EXPECT_EQ(Var(1), "kept");
    EXPECT_EQ(Num(1), 5);
    EXPECT_EQ(Num(3), 0);
}

int64_t FixedSeconds() { return 1234567; }

TEST_F(InterpExecutorTest, ResetRunStartsFromCleanStateWithTheArgumentInVar0) {
    Load({"@stop nomsg"});
    WorkArea& wa = *workArea;
    // Every slot is made dirty, and the numbers start at 1, so that no slot passes the zero check
    // below by chance.
    for (int i = 0; i < VarCount; ++i) {
        strcpy(wa.vars[i], "old");
        strcpy(wa.savedVars[i], "saved");
        wa.nums[i] = int16_t(i + 1);
    }
    wa.savedVarsUsed = 1; // as a save leaves the area
    wa.ifDepth = 3;
    wa.gosubDepth = 2;
    wa.pc = 5;
    wa.channelOpen[0] = wa.channelOpen[1] = 1;
    platform::calendarClock = FixedSeconds;
    ResetRun("README.TXT");
    // The clock is shared by the whole program, so the real one goes back as soon as ResetRun has
    // read the fixed time.
    platform::calendarClock = platform::CalendarSeconds;

    EXPECT_EQ(Var(0), "README.TXT");
    for (int i = 1; i < VarCount; ++i) {
        EXPECT_EQ(Var(i), "") << i;
    }
    for (int i = 0; i < VarCount; ++i) {
        EXPECT_STREQ(wa.savedVars[i], "") << i;
        EXPECT_EQ(Num(i), 0) << i;
    }
    EXPECT_EQ(wa.ifDepth, 0);
    EXPECT_EQ(wa.gosubDepth, 0);
    EXPECT_EQ(wa.pc, 0);
    EXPECT_EQ(wa.channelOpen[0], 0);
    EXPECT_EQ(wa.channelOpen[1], 0);
    EXPECT_EQ(wa.timeStart, 1234567);
    EXPECT_EQ(wa.recordCount, 1); // the script stays
}

TEST_F(InterpExecutorTest, SetVarCutsLongTextsTo255Bytes) {
    // ResetRun's argument is cut just like a SetVar text: of 300 bytes, 255 stay.
    std::string longText(300, 'x');
    ResetRun(longText.c_str());
    EXPECT_EQ(Var(0), std::string(255, 'x'));
    SetVar(4, "short");
    EXPECT_EQ(Var(4), "short");
    // Source and destination overlap in the same buffer, so SetVar has to copy correctly from
    // within the variable it overwrites: "short" from offset 2 gives "ort".
    SetVar(4, workArea->vars[4] + 2); // a tail of itself
    EXPECT_EQ(Var(4), "ort");
}

TEST_F(InterpExecutorTest, EveryStepIsCounted) {
    Load({"@rem", "@rem", "@stop nomsg"});
    // stepCount is not assumed to start at 0, hence the difference; the @stop step counts too,
    // making 3.
    uint64_t before = stepCount;
    Run();
    EXPECT_EQ(stepCount - before, 3u);
}

} // namespace
} // namespace vk::test
