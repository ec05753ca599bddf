// @if, @else, @endif and the comparisons.
#include <random>
#include <string>

#include "interp/interp.h"
#include "interp_script.h"

namespace vk::test {
namespace {

using InterpConditionalTest = ScriptTest;

// Two nested blocks with both branches; @var1 records the branches run.
std::vector<std::string> NestedBlocks(int num1, int num2) {
    // Both numbers are written into the script as literals. The closing "." is added after the
    // outer @endif, so it shows that the run went on past both blocks: 1 and 0 give "onethree.".
    return {"@num1 = " + std::to_string(num1),
            "@num2 = " + std::to_string(num2),
            "@if @num1 == 1",
            "@var1 = @var1 + one",
            "@if @num2 == 2",
            "@var1 = @var1 + two",
            "@else",
            "@var1 = @var1 + three",
            "@endif",
            "@else",
            "@var1 = @var1 + four",
            "@endif",
            "@var1 = @var1 + .",
            "@stop nomsg"};
}

TEST_F(InterpConditionalTest, NestedBlocksRunTheirBranches) {
    struct Case {
        int num1, num2;
        const char* ran;
    } cases[] = {{1, 0, "onethree."}, {1, 2, "onetwo."}, {0, 0, "four."}, {0, 2, "four."}};
    // With @num1 at 0 the search for the outer @else has to step over the whole inner block.
    // Stopping at the first @else it meets would add "three" instead of "four".
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num1 << " " << c.num2);
        Outcome o = RunLines(NestedBlocks(c.num1, c.num2));
        EXPECT_EQ(o.result, StepStop);
        EXPECT_TRUE(o.boxes.empty());
        EXPECT_EQ(Var(1), c.ran);
        EXPECT_EQ(workArea->ifDepth, 0);
    }
}

TEST_F(InterpConditionalTest, BlockWithoutElseAndStrayEndif) {
    Outcome o = RunLines({"@endif", "@if 1 == 1", "@num1 = 1", "@endif", "@endif",
                          "@if 1 == 2", "@num2 = 1", "@endif", "@stop nomsg"});
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(Num(1), 1);
    EXPECT_EQ(Num(2), 0);
    // An @endif with no open block is passed over and must not take the depth below 0.
    EXPECT_EQ(workArea->ifDepth, 0);
}

TEST_F(InterpConditionalTest, ComparisonsAsTheScriptWritesThem) {
    // The "_" row holds only if letters fold downwards: "_" is 0x5F, between "A" (0x41) and "a"
    // (0x61). A text that is the start of a longer one counts as less, as in ab < abc.
    struct Case {
        const char* var1;
        const char* condition;
        bool holds;
    } cases[] = {
        {"ABC", "@var1 == abc", true},
        {"_", "@var1 < A", true},        // folding goes to lower case
        {"\x83\x41", "@var1 == \x83\x61", true}, // second bytes fold too
        {"5", "@var1 == 05", false},     // texts are not numbers
        {"ab", "@var1 < abc", true},
        {"abc", "@var1 > ab", true},
        {"\x83", "@var1 > z", true},     // bytes compare unsigned
        {"", "@var1 == \"\"", true},
        {"x", "abc == @num1", false},     // a text comparison with the text @num1
        {"x", "65535 == 65535", true},   // 65535 is no number: texts
        {"x", "7 > 10", false},          // numbers, not texts
        {"x", "007 == 7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        Load({"@if " + std::string(c.condition), "@num1 = 1", "@endif", "@stop nomsg"});
        ResetRun("");
        // ResetRun has just emptied the variables, so @var1 is set after it, and Continue then
        // goes on from this state.
        SetVar(1, c.var1);
        Outcome o = Continue();
        EXPECT_EQ(o.result, StepStop);
        EXPECT_EQ(Num(1), c.holds ? 1 : 0);
    }
}

TEST_F(InterpConditionalTest, CompareTextsByOperator) {
    // For each operator: does it hold for less, equal, greater?
    struct Case {
        // 0 is equal, 1 not equal, 2 less, 3 greater, 4 less or equal, 5 greater or equal. The
        // comparisons return -1 when the operator holds and 0 when it does not.
        int op;
        bool less, equal, greater;
    } cases[] = {{0, false, true, false}, {1, true, false, true}, {2, true, false, false},
                 {3, false, false, true}, {4, true, true, false}, {5, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(CompareTexts("abc", c.op, "abd"), c.less ? -1 : 0);
        EXPECT_EQ(CompareTexts("ABC", c.op, "abc"), c.equal ? -1 : 0);
        EXPECT_EQ(CompareTexts("abc", c.op, "ab"), c.greater ? -1 : 0);
        EXPECT_EQ(CompareNumbers(-5, c.op, 3), c.less ? -1 : 0);
        EXPECT_EQ(CompareNumbers(300, c.op, 300), c.equal ? -1 : 0);
        // The widest distance two 16-bit numbers can have. A comparison by 16-bit subtraction
        // would get 65535, which wraps to -1, and take the greater number for the less.
        EXPECT_EQ(CompareNumbers(32767, c.op, -32768), c.greater ? -1 : 0);
    }
    // An operator outside 0 to 5 gives 1, a third answer apart from holds and does not hold. It is
    // tried above the range here and below it on the next line.
    EXPECT_EQ(CompareTexts("a", 6, "a"), 1);
    EXPECT_EQ(CompareNumbers(1, -1, 1), 1);
}

// The comparison takes whole words while they agree; it must still give
// the byte-by-byte verdict, with the first difference, a letter's case or
// the end of the shorter text at every place in a word.
TEST_F(InterpConditionalTest, CompareTextsAsByteByByte) {
    auto model = [](const char* x, const char* y) {
        // Read as unsigned bytes, so that 0x80 and up sort above the ASCII letters even where char
        // is signed.
        const auto* a = reinterpret_cast<const uint8_t*>(x);
        const auto* b = reinterpret_cast<const uint8_t*>(y);
        while (*a != 0 && FoldByte(*a) == FoldByte(*b)) ++a, ++b;
        // The zero that ends a text takes part in this comparison, so the shorter of two otherwise
        // equal texts comes out as less.
        return FoldByte(*a) < FoldByte(*b) ? 2 : FoldByte(*a) > FoldByte(*b) ? 3 : 0; // the operator that holds
    };
    // Chosen around the edges of folding: "@", "[", "`" and "{" are the direct neighbours of the
    // letter ranges, and 0xC1, 0xE1 and 0xFA are "A", "a" and "z" with the top bit set. A fold
    // over whole words can go wrong on just these.
    const char bytes[] = {'a', 'A', 'z', 'Z', '@', '[', '`', '{', '\x80', '\xc1', '\xe1', '\xfa', '0'};
    // The fixed seed makes a failing pair come up again on the next run.
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        std::string x(random() % 40, 'a'), y;
        for (char& c : x) c = bytes[random() % sizeof bytes];
        // y starts as a prefix of x, from empty to the full length, so the two agree over long
        // stretches. Two wholly random texts would nearly always differ within the first few
        // bytes.
        y = x.substr(0, random() % (x.size() + 1));
        for (size_t k = 0; k < y.size(); ++k)
            if (random() % 8 == 0) y[k] = bytes[random() % sizeof bytes];
        // In half the rounds y gets one more byte, which lets it outgrow x or differ right after
        // the common part.
        if (random() % 2 == 0) y += bytes[random() % sizeof bytes];
        int holds = model(x.c_str(), y.c_str());
        // Equal, less and greater exclude each other, so exactly one of the three calls must
        // return -1.
        for (int op : {0, 2, 3}) EXPECT_EQ(CompareTexts(x.c_str(), op, y.c_str()), op == holds ? -1 : 0) << x << " / " << y;
    }
}

TEST_F(InterpConditionalTest, BlockErrorsStopTheRun) {
    // A false @if that finds no end names its own line. An @else reached from a true branch names
    // the line after the last one, so a script of three lines reports 4.
    ExpectFailures({
        {{"@if 1 == 2", "@num1 = 1", "@num2 = 2"}, LineError("@else,@endがありません(@if)", 1)},
        {{"@rem", "@else", "@endif"}, LineError("@if,@else,@endの対応に誤りがあります(@else)", 2)},
        {{"@if 1 == 1", "@else", "@num1 = 1"}, LineError("@endがありません(@else)", 4)},
        // A subroutine sees none of its caller's blocks.
        {{"@if 1 == 1", "@gosub sub", "@endif", "@stop nomsg", "@label sub", "@else", "@return"},
         LineError("@if,@else,@endの対応に誤りがあります(@else)", 6)},
    });
}

TEST_F(InterpConditionalTest, HoldingIfWithoutEndifIsNoError) {
    // A condition that holds just opens a block and does not look for its end, unlike the false
    // one in the test above.
    Outcome o = RunLines({"@if 1 == 1", "@num1 = 1", "@stop nomsg"});
    EXPECT_EQ(o.result, StepStop);
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(Num(1), 1);
}

TEST_F(InterpConditionalTest, OperatorOutsideTheTableIsALineError) {
    Load({"@rem", "@if @num1 == 0", "@endif"});
    // Overwrites the operator in the loaded record of the second line; 5 is the last valid one.
    // This has to come between Load, which builds the records, and Run.
    workArea->records[1].p1 = 6;
    Outcome o = Run();
    EXPECT_EQ(o.boxes, std::vector<std::string>{LineError("判定式に誤りがあります(@if)", 2)});
    EXPECT_EQ(workArea->pc, 1);
}

TEST_F(InterpConditionalTest, TwentyFirstOpenBlockFailsWithoutChangingTheStack) {
    std::vector<std::string> lines;
    for (int i = 0; i < IfStackSize + 1; ++i) {
        lines.push_back("@if 1 == 1");
    }
    lines.push_back("@stop nomsg");
    Outcome o = RunLines(lines);
    EXPECT_EQ(o.boxes, std::vector<std::string>{LineError("@ifの入れ子が深すぎます", 21)});
    EXPECT_EQ(workArea->ifDepth, IfStackSize);
    EXPECT_EQ(workArea->pc, 20);

    // An @endloop inside a block that lies inside the loop piles up entries.
    o = RunLines({"@loop", "@if 1 == 1", "@num1 = @num1 + 1", "@endloop"});
    EXPECT_EQ(o.boxes, std::vector<std::string>{LineError("@ifの入れ子が深すぎます", 2)});
    // Each round leaves its @if open, so the depth grows by one per round. After 20 full rounds
    // the next @if fails before the addition is reached again.
    EXPECT_EQ(Num(1), IfStackSize);
}

} // namespace
} // namespace vk::test
