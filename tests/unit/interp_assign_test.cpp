// Assignment lines: text joins, 16-bit arithmetic, faulty lines.
#include "interp/interp.h"
#include "interp_script.h"

namespace vk::test {
namespace {

using InterpAssignTest = ScriptTest;

// Marks a line that must be refused. It can't be mistaken for a result, because every number
// expected in the table is zero or more; a result that comes out negative is expected as 0.
constexpr int Fails = -1000;

// A non-null text makes Check compare @var1 and leave number unread, so the 0 in those rows has no
// meaning. With a null text, number is either the expected @num1 or Fails.
struct Case {
    const char* line;
    const char* text; // the expected @var1, or nullptr for a numeric line
    int number;       // the expected @num1, or Fails
};

// Runs the line twice from the same start (the second time from what the
// first run kept of it) and checks both outcomes.
void Check(const Case& c, const char* var2, int num2) {
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // A pass that succeeds leaves pc at 1, and a line may change its own operand, so both are
        // put back before each pass. Otherwise @num1 = @num1 - 9 would give 90 and then 81.
        workArea->pc = 0;
        SetVar(1, "old");
        SetVar(2, var2);
        workArea->nums[1] = 99;
        workArea->nums[2] = int16_t(num2);
        workArea->nums[3] = 0;
        int16_t result = ExecuteStep();
        bool fails = c.text == nullptr && c.number == Fails;
        // A refused line must leave its target alone: the text and the number still hold what was
        // set above.
        if (fails) {
            EXPECT_EQ(result, StepStop);
            EXPECT_EQ(workArea->vars[1], std::string("old"));
            EXPECT_EQ(workArea->nums[1], 99);
        } else {
            EXPECT_EQ(result, StepContinue);
            EXPECT_EQ(workArea->pc, 1);
            if (c.text != nullptr) {
                EXPECT_EQ(workArea->vars[1], std::string(c.text));
            } else {
                EXPECT_EQ(workArea->nums[1], c.number);
            }
        }
    }
}

TEST_F(InterpAssignTest, LinesAndTheirResults) {
    // Arithmetic works on signed 16-bit values, and a negative result is stored as 0. 300 * 300 is
    // 90000, which wraps to 24464. 200 * 200 is 40000, which reads as -25536 and becomes 0. 1 -
    // 40000 is -39999, which wraps to 25537. 40000 / 2 gives 0 and not 20000, since the operand is
    // already negative when it is divided.
    const Case cases[] = {
        {"@var1 = 5 + 3", "53", 0},
        {"@var1 = abc + @var2", "abcXY", 0},
        {"@var1 = abc + \"d e\"", "abcd e", 0},
        {"@var1 = @var1 + x", "oldx", 0},
        {"@var1 =", "", 0},
        {"@var1 = abc +", "abc", 0},
        {"@var1 = @num1", "@num1", 0},
        {"@var1 = \"@var2\"", "@var2", 0},
        {"@VAR1 = ab\"cd\"ef + \"\" + @Var2", "abcdXY", 0},
        {"@var1 = \"open quote, still open", "open quote, still open", 0},
        {"@var1,=,a,+,b", "ab", 0},
        {"@num1 = 5 + 3", nullptr, 8},
        {"@num1 = 3 - 5", nullptr, 0},
        {"@num1 = 5 - 5", nullptr, 0},
        {"@num1 = 7 / 2", nullptr, 3},
        {"@num1 = 200 * 200", nullptr, 0},
        {"@num1 = 300 * 300", nullptr, 24464},
        {"@num1 = 32767 + 1", nullptr, 0},
        {"@num1 = 40000", nullptr, 0},
        {"@num1 = 1 - 40000", nullptr, 25537},
        {"@num1 = 40000 / 2", nullptr, 0},
        {"@num1 = 007", nullptr, 7},
        {"@num1 = @num2", nullptr, 42},
        {"@NUM1 = @num2 * 2", nullptr, 84},
        {"@num1 = @num1 - 9", nullptr, 90},
        {"@var1 = a - b", nullptr, Fails},
        {"@var1", nullptr, Fails},
        {"@var1 x a", nullptr, Fails},
        {"@var1 = a b", nullptr, Fails},
        {"@num1 = 65535", nullptr, Fails},
        {"@num1 = 1 + 2 + 3", nullptr, Fails},
        {"@num1 = -5", nullptr, Fails},
        {"@num1 = @var1", nullptr, Fails},
        {"@num1 = 1+2", nullptr, Fails},
        {"@num1 = 1 +", nullptr, Fails},
        {"@num1 = 7 % 2", nullptr, Fails},
        {"@num1 = 7 ++ 2", nullptr, Fails},
        {"@num1 = @num0", nullptr, Fails},
        {"@num1 5", nullptr, Fails},
        {"@num1 =", nullptr, Fails},
        {"@num1", nullptr, Fails},
        {"@num1 = 7 / 0", nullptr, Fails},
        {"@num1 = 7 / @num3", nullptr, Fails}, // @num3 is 0 when it runs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Load({c.line});
        ResetRun("");
        Check(c, "XY", 42);
    }
}

TEST_F(InterpAssignTest, FaultyLineShowsTheArithmeticError) {
    Outcome o = RunLines({"@rem", "@num1 = 1 / 0"});
    EXPECT_EQ(o.result, StepStop);
    // The box counts lines from 1 and pc counts from 0, so the second line is 2 here and 1 below.
    EXPECT_EQ(o.boxes, std::vector<std::string>{LineError("演算式に誤りがあります", 2)});
    EXPECT_EQ(workArea->pc, 1);
}

TEST_F(InterpAssignTest, LongTextIsCutTo255Bytes) {
    Load({"@var1 = @var2 + @var2 + @var2 + tail", "@var3 = @var2 + \"" + std::string(200, 'z') + "\""});
    ResetRun("");
    // Must follow ResetRun, which empties the variables.
    SetVar(2, std::string(100, 'y').c_str());
    EXPECT_EQ(ExecuteStep(), StepContinue);
    // Three times 100 bytes already pass the limit, so the last 45 y bytes and the whole tail are
    // dropped. The second line keeps its 100 y bytes and the first 155 z bytes.
    EXPECT_EQ(Var(1), std::string(255, 'y'));
    EXPECT_EQ(ExecuteStep(), StepContinue);
    EXPECT_EQ(Var(3), std::string(100, 'y') + std::string(155, 'z'));
}

TEST_F(InterpAssignTest, RepeatedLinesReadTheVariablesEachTime) {
    // The condition fails in rounds one and two, and @stop ends the third. A value remembered from
    // the first round would leave @var1 at one x.
    Outcome o = RunLines({"@loop", "@var1 = @var1 + x", "@num1 = @num1 + 1", "@if @num1 >= 3",
                          "@stop nomsg", "@endif", "@endloop"});
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(Var(1), "xxx");
    EXPECT_EQ(Num(1), 3);
}

TEST_F(InterpAssignTest, ANewLoadForgetsTheLinesOfTheOldScript) {
    RunLines({"@num1 = 1 + 1", "@var1 = old", "@stop nomsg"});
    EXPECT_EQ(Num(1), 2);
    // The same targets stand on the same lines as before, so anything kept by line position from
    // the first script would show up as 2 or "old".
    RunLines({"@num1 = 5 + 5", "@var1 = new", "@stop nomsg"});
    EXPECT_EQ(Num(1), 10);
    EXPECT_EQ(Var(1), "new");
}

TEST_F(InterpAssignTest, EvaluateAssignmentOverTheTokenTable) {
    struct Direct {
        const char* line;
        // 1 when the assignment was carried out, 0 when the target is refused. Index 0 is accepted
        // for @var but not for @num.
        int result;
    } cases[] = {{"@var0 = hi", 1}, {"@num9 = 3 * 3", 1}, {"abc = 1", 0}, {"@num0 = 1", 0}};
    for (const Direct& c : cases) {
        SCOPED_TRACE(c.line);
        ResetRun("");
        EXPECT_EQ(EvaluateAssignment(Tokenize(c.line)), c.result);
    }
    ResetRun("");
    EvaluateAssignment(Tokenize("@var0 = hi"));
    EXPECT_EQ(Var(0), "hi");
    EvaluateAssignment(Tokenize("@num9 = 3 * 3"));
    EXPECT_EQ(Num(9), 9);
}

} // namespace
} // namespace vk::test
