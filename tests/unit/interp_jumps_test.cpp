// @goto, @gosub, @return, @loop, @endloop and @break.
#include "interp_script.h"

namespace vk::test {
namespace {

using InterpJumpTest = ScriptTest;

TEST_F(InterpJumpTest, GotoGoesOnAfterTheFirstMatchingLabel) {
    Outcome o = RunLines({"@goto END", "@num1 = 1", "@label end", "@num2 = 2", "@stop nomsg",
                          "@label End", "@num3 = 3", "@stop nomsg"});
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(Num(1), 0);
    EXPECT_EQ(Num(2), 2);
    EXPECT_EQ(Num(3), 0);
}

TEST_F(InterpJumpTest, LabelNamedByAVariableIsReadAtEachSearch) {
    Outcome o = RunLines({"@var1 = A", "@goto a", "@stop", "@label @var1", "@num1 = @num1 + 1",
                          "@if @num1 == 1", "@var1 = B", "@goto b", "@endif", "@goto a"});
    EXPECT_EQ(o.boxes, std::vector<std::string>{LineError("ﾗﾍﾞﾙがありません(@goto)", 10)});
    EXPECT_EQ(Num(1), 2);
}

// A literal name's label is found when the script is loaded, unless a label
// named by a variable lies before it: that one is read at the jump, as a
// search from the first line would read it.
TEST_F(InterpJumpTest, LabelsNamedByVariablesBeforeALiteralOneAreSearched) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int num1; // 1, 2 or 3: which label the jump landed after
    };
    const Case cases[] = {
        {"variable label first, matching",
         {"@var1 = END", "@goto end", "@label @var1", "@num1 = 1", "@stop nomsg", "@label end", "@num1 = 2",
          "@stop nomsg"},
         1},
        {"variable label first, not matching",
         {"@var1 = other", "@goto end", "@label @var1", "@num1 = 1", "@stop nomsg", "@label end", "@num1 = 2",
          "@stop nomsg"},
         2},
        {"variable label after the literal one",
         {"@var1 = end", "@goto end", "@label End", "@num1 = 2", "@stop nomsg", "@label @var1", "@num1 = 1",
          "@stop nomsg"},
         2},
        {"only a variable label",
         {"@var1 = end", "@gosub END", "@stop nomsg", "@label @var1", "@num1 = 3", "@stop nomsg"}, 3},
        {"the first of two literal labels, before the jump",
         {"@goto skip", "@label twice", "@num1 = 1", "@stop nomsg", "@label TWICE", "@num1 = 2", "@stop nomsg",
          "@label skip", "@goto Twice"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = RunLines(c.lines);
        EXPECT_TRUE(o.boxes.empty()) << o.boxes.front();
        EXPECT_EQ(Num(1), c.num1);
    }
}

TEST_F(InterpJumpTest, FindLabelLeavesPcOnTheLabelOrAtTheEnd) {
    Load({"@rem", "@label x", "@label Y"});
    EXPECT_TRUE(FindLabel("y"));
    EXPECT_EQ(workArea->pc, 2);
    EXPECT_FALSE(FindLabel("z"));
    EXPECT_EQ(workArea->pc, 3);
}

TEST_F(InterpJumpTest, SubroutineFromATrueBranchReturnsIntoIt) {
    // The subroutine leaves a block of its own open; back in the caller the
    // branch's @else still matches.
    Outcome o = RunLines({"@if 1 == 1", "@gosub sub", "@num2 = 2", "@else", "@num3 = 3", "@endif",
                          "@stop nomsg", "@label sub", "@if 1 == 1", "@num1 = 1", "@return"});
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(Num(1), 1);
    EXPECT_EQ(Num(2), 2);
    EXPECT_EQ(Num(3), 0);
    EXPECT_EQ(workArea->ifDepth, 0);
    EXPECT_EQ(workArea->gosubDepth, 0);
}

TEST_F(InterpJumpTest, GotoOutOfASubroutineKeepsTheCall) {
    Outcome o = RunLines({"@gosub sub", "@num1 = 1", "@stop nomsg", "@label sub", "@goto main",
                          "@stop", "@label main", "@num2 = 2", "@return"});
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(Num(1), 1);
    EXPECT_EQ(Num(2), 2);
}

TEST_F(InterpJumpTest, ReturnWithoutCallEndsTheRunAtTheEnd) {
    Outcome o = RunLines({"@if 1 == 1", "@return", "@num1 = 1", "@stop"});
    EXPECT_EQ(o.result, StepStop);
    EXPECT_EQ(o.boxes, std::vector<std::string>{EndBox()});
    EXPECT_EQ(Num(1), 0);
    EXPECT_EQ(workArea->ifDepth, 0);
}

TEST_F(InterpJumpTest, NestedLoopsLeaveAndRepeatByTheNearestLines) {
    // The outer @endloop goes back to the inner @loop, the nearest above it.
    Outcome o = RunLines({"@loop", "@num1 = @num1 + 1", "@loop", "@num2 = @num2 + 1",
                          "@if @num2 >= 3", "@break", "@endif", "@endloop", "@if @num2 >= 6",
                          "@stop nomsg", "@endif", "@endloop"});
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(Num(1), 1);
    EXPECT_EQ(Num(2), 6);
    EXPECT_EQ(workArea->ifDepth, 1); // the @if @num2 >= 6 block is still open
}

TEST_F(InterpJumpTest, BreakClosesOnlyTheBlocksInsideTheLoop) {
    Outcome o = RunLines({"@if 1 == 1", "@loop", "@if 2 == 2", "@if 3 == 3", "@break", "@endif",
                          "@endif", "@endloop", "@num1 = 1", "@else", "@num2 = 2", "@endif",
                          "@stop nomsg"});
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(Num(1), 1);
    EXPECT_EQ(Num(2), 0);
    EXPECT_EQ(workArea->ifDepth, 0);
}

TEST_F(InterpJumpTest, SearchesThatFindNothingStopTheRun) {
    ExpectFailures({
        {{"@goto nowhere", "@label elsewhere"}, LineError("ﾗﾍﾞﾙがありません(@goto)", 1)},
        {{"@rem", "@gosub nowhere", "@rem"}, LineError("ﾗﾍﾞﾙがありません(@gosub)", 2)},
        {{"@rem", "@endloop", "@loop"}, LineError("@loopがありません(@endloop)", 2)},
        {{"@loop", "@break", "@rem"}, LineError("@endloopがありません(@break)", 2)},
    });
    // The failed @gosub keeps its entry.
    RunLines({"@gosub nowhere"});
    EXPECT_EQ(workArea->gosubDepth, 1);
}

// A search that finds nothing names the line that searched: the @goto,
// @gosub or @if, wherever it lies and however its target was written.
TEST_F(InterpJumpTest, FailedSearchesNameTheLineThatSearched) {
    ExpectFailures({
        {{"@rem", "@goto nowhere", "@rem", "@label elsewhere"}, LineError("ﾗﾍﾞﾙがありません(@goto)", 2)},
        {{"@var1 = nowhere", "@label @var2", "@goto @var1", "@rem"}, LineError("ﾗﾍﾞﾙがありません(@goto)", 3)},
        {{"@label @var2", "@rem", "@goto literal", "@rem"}, LineError("ﾗﾍﾞﾙがありません(@goto)", 3)},
        {{"@rem", "@rem", "@gosub nowhere", "@return"}, LineError("ﾗﾍﾞﾙがありません(@gosub)", 3)},
        {{"@if 1 == 1", "@rem", "@if 2 == 3", "@rem"}, LineError("@else,@endがありません(@if)", 3)},
        {{"@loop", "@num1 = @num1 + 1", "@if @num1 < 3", "@endif", "@if @num1 == 3", "@endloop"},
         LineError("@else,@endがありません(@if)", 5)},
    });
}

TEST_F(InterpJumpTest, TwentyFirstNestedCallFailsWithoutChangingTheStack) {
    Outcome o = RunLines({"@label again", "@num1 = @num1 + 1", "@gosub again"});
    EXPECT_EQ(o.boxes, std::vector<std::string>{LineError("@gosubの入れ子が深すぎます", 3)});
    EXPECT_EQ(Num(1), GosubStackSize + 1);
    EXPECT_EQ(workArea->gosubDepth, GosubStackSize);
    EXPECT_EQ(workArea->gosubReturn[GosubStackSize - 1], 2);
    EXPECT_EQ(workArea->pc, 2);
}

} // namespace
} // namespace vk::test
