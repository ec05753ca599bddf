// The text-variable commands, run as script lines.
#include "interp_script.h"

namespace vk::test {
namespace {

using StringCommandsTest = ScriptTest;

// The shift commands move one byte from the named variable into @var0, while the get commands copy
// it and leave the source alone. They work on bytes, not characters: the right end of "A\x83\x41"
// is \x41, the second half of a kana. A shift on a one-byte text leaves both variables empty.
TEST_F(StringCommandsTest, ByteCommands) {
    struct Case {
        const char* line;
        const char* var1;      // @var1 before (and @var0 is "zero")
        const char* var0After;
        const char* var1After;
    } cases[] = {
        {"@rshift @var1", "abc", "c", "ab"},
        {"@lshift @var1", "abc", "a", "bc"},
        {"@rshift @var1", "a", "", ""}, // one byte is lost, not delivered
        {"@lshift @var1", "a", "", ""},
        {"@rshift @var1", "", "", ""},
        {"@rget @var1", "xy", "y", "xy"},
        {"@lget @var1", "xy", "x", "xy"},
        {"@rget @var1", "", "", ""},
        {"@rget @var1", "A\x83\x41", "\x41", "A\x83\x41"}, // half of a double-byte character
        {"@lshift @var1", "\x83\x41", "\x83", "\x41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << " on " << c.var1);
        Load({c.line});
        // @var0 starts as "zero", so an empty result shows that the command really wrote to it.
        ResetRun("zero");
        SetVar(1, c.var1);
        EXPECT_EQ(ExecuteStep(), StepContinue);
        EXPECT_EQ(Var(0), c.var0After);
        EXPECT_EQ(Var(1), c.var1After);
    }
}

// Here source and result are the same variable, so the order of the two writes shows. @lshift ends
// empty, as if "a" were stored first and then shifted out again; @rshift ends with "c", as if the
// text were shortened first and then overwritten.
TEST_F(StringCommandsTest, ByteCommandsOnVar0Itself) {
    struct Case {
        const char* line;
        const char* after;
    } cases[] = {{"@rshift @var0", "c"}, {"@lshift @var0", ""}, {"@rget @var0", "c"},
                 {"@lget @var0", "a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Load({c.line});
        ResetRun("abc");
        EXPECT_EQ(ExecuteStep(), StepContinue);
        EXPECT_EQ(Var(0), c.after);
    }
}

// Positions count from 1. Start 0 with length 3 covers positions 0 to 2, and as nothing stands at
// 0 the result is "ab". A length past the end is cut to what is there. Start 1 with 32767 makes a
// sum of 32768, beyond a signed 16-bit number, and gives nothing, while 32766 still gives the
// whole text.
TEST_F(StringCommandsTest, SubStr) {
    struct Case {
        const char* start;
        const char* length;
        const char* result;
    } cases[] = {
        {"2", "3", "bcd"}, {"0", "3", "ab"},    {"5", "10", "ef"},      {"2", "0", ""},
        {"7", "1", ""},    {"1", "32767", ""},  {"1", "32766", "abcdef"}, {"@num1", "@num2", "cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.length);
        Load({std::string("@substr @var4 ") + c.start + " " + c.length + " @var4"});
        ResetRun("");
        SetVar(4, "abcdef"); // the source is the target as well
        // Start 3 and length 2 for the row that passes variables instead of literals: "cd" out of
        // "abcdef".
        workArea->nums[1] = 3;
        workArea->nums[2] = 2;
        EXPECT_EQ(ExecuteStep(), StepContinue);
        EXPECT_EQ(Var(4), c.result);
    }
}

// @cnvnum accepts digits only; a sign, a blank or a letter makes the result 0. Larger values wrap
// to 16 bits, and a negative outcome becomes 0: 70000 - 65536 = 4464 is kept, while 40000 would be
// -25536 and gives 0. The kana and the "A" after it are separate literals because "\x41A" would be
// read as one hex escape.
TEST_F(StringCommandsTest, NumberConversionsAndLength) {
    struct Case {
        const char* line;
        const char* text; // @var1 before
        int num1;         // @num1 before
        const char* var2; // @var2 after, or nullptr to check @num2
        int num2;
    } cases[] = {
        {"@cnvstr @num1 @var2", "", 305, "305", 0},
        {"@cnvstr 0 @var2", "", 0, "0", 0},
        {"@cnvstr 00032767 @var2", "", 0, "32767", 0},
        {"@cnvnum @var1 @num2", "123", 0, nullptr, 123},
        {"@cnvnum @var1 @num2", "", 0, nullptr, 0},
        {"@cnvnum @var1 @num2", "-5", 0, nullptr, 0},
        {"@cnvnum @var1 @num2", "+5", 0, nullptr, 0},
        {"@cnvnum @var1 @num2", "12a", 0, nullptr, 0},
        {"@cnvnum @var1 @num2", " 7", 0, nullptr, 0},
        {"@cnvnum @var1 @num2", "32767", 0, nullptr, 32767},
        {"@cnvnum @var1 @num2", "40000", 0, nullptr, 0},
        {"@cnvnum @var1 @num2", "65535", 0, nullptr, 0},
        {"@cnvnum @var1 @num2", "70000", 0, nullptr, 4464},
        {"@cnvnum 42 @num2", "", 0, nullptr, 42},
        {"@strlen @var1 @num2", "\x83\x41" "A", 0, nullptr, 3},
        {"@strlen @var1 @num2", "", 0, nullptr, 0},
        {"@strlen \"a b\" @num2", "", 0, nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << " with " << c.text);
        Load({c.line});
        ResetRun("");
        SetVar(1, c.text);
        workArea->nums[1] = int16_t(c.num1);
        // A value no row expects, so a result of 0 cannot be confused with a variable that was
        // never written.
        workArea->nums[2] = 99;
        EXPECT_EQ(ExecuteStep(), StepContinue);
        if (c.var2 != nullptr) {
            EXPECT_EQ(Var(2), c.var2);
        } else {
            EXPECT_EQ(Num(2), c.num2);
        }
    }
    // 255 does not fit in a signed byte, so this length shows that the count is kept in a wider
    // type.
    Load({"@strlen @var1 @num2"});
    ResetRun("");
    SetVar(1, std::string(255, 'q').c_str());
    ExecuteStep();
    EXPECT_EQ(Num(2), 255);
}

// The save area has one slot per variable and is not a stack: @popvar copies the slot and leaves
// it filled, so a second @popvar brings back the same text. With an argument the commands touch
// that variable alone, without one they touch all ten.
TEST_F(StringCommandsTest, SaveArea) {
    // @pushvar, a change, @popvar: the first text is back, twice over.
    RunLines({"@var1 = first", "@var2 = other", "@pushvar @var1", "@var1 = second",
              "@var2 = changed", "@popvar @var1", "@var3 = @var1", "@var1 = third",
              "@popvar @var1", "@stop nomsg"});
    EXPECT_EQ(Var(1), "first");
    EXPECT_EQ(Var(3), "first");
    EXPECT_EQ(Var(2), "changed"); // not saved, not restored

    // @popvar without an argument at the start of a run empties all ten.
    RunLines({"@popvar", "@stop nomsg"}, "ARG");
    // @var0 is included, so even the argument "ARG" is gone. The texts saved by the run before are
    // gone as well, since each run starts with an empty save area.
    for (int i = 0; i < VarCount; ++i) {
        EXPECT_EQ(Var(i), "") << i;
    }

    // @swapvar exchanges; twice without an argument changes nothing.
    RunLines({"@var1 = a", "@pushvar", "@var1 = b", "@var2 = c", "@swapvar @var1", "@stop nomsg"},
             "ARG");
    EXPECT_EQ(Var(1), "a");
    // The plain @pushvar had saved "ARG", "a" and an empty @var2. The swap then exchanged slot 1
    // alone, so the other slots still hold what was pushed, and the later "c" never reached slot
    // 2.
    EXPECT_STREQ(workArea->savedVars[1], "b");
    EXPECT_STREQ(workArea->savedVars[0], "ARG");
    EXPECT_STREQ(workArea->savedVars[2], "");
    RunLines({"@var1 = a", "@pushvar", "@var1 = b", "@swapvar", "@swapvar", "@stop nomsg"}, "ARG");
    EXPECT_EQ(Var(0), "ARG");
    EXPECT_EQ(Var(1), "b");
    EXPECT_STREQ(workArea->savedVars[0], "ARG");
    EXPECT_STREQ(workArea->savedVars[1], "a");
}

} // namespace
} // namespace vk::test
