// Invariants in code: VK_ASSERT aborts with the condition where assertions
// are on and does not even evaluate it where they are off; the WorkArea's
// checks catch a broken block at the seams that call them.
#include "common/assert.h"
#include "interp_script.h"

namespace vk::test {
namespace {

TEST(Assert, ChecksOnlyWhereAssertionsAreOn) {
    int evaluated = 0;
    VK_ASSERT(++evaluated == 1);
    EXPECT_EQ(evaluated, VK_ASSERTIONS ? 1 : 0);
#if VK_ASSERTIONS
    EXPECT_DEATH(VK_ASSERT(evaluated == 2), "assertion failed: evaluated == 2");
#endif
}

#if VK_ASSERTIONS
using Invariants = ScriptTest;

// Each fault, made after a load, is caught where the seam checks it.
TEST_F(Invariants, CatchABrokenWorkArea) {
    struct Case {
        const char* name;
        void (*breakIt)(WorkArea& w);
        bool atStep; // caught by the step's checks, else only by the load's and reset's
        const char* message;
    };
    const Case cases[] = {
        {"nums[0] set", [](WorkArea& w) { w.nums[0] = 1; }, true, "nums\\[0\\] == 0"},
        {"if-stack past its size", [](WorkArea& w) { w.ifDepth = IfStackSize + 1; }, true, "ifDepth <= IfStackSize"},
        {"frame floor above the if-stack",
         [](WorkArea& w) {
             w.gosubDepth = 1;
             w.gosubIfDepth[0] = 2;
             w.ifDepth = 1;
         },
         true, "gosubIfDepth"},
        {"a variable slot moved", [](WorkArea& w) { w.slots[3] = w.vars[4]; }, true, "slots\\[i\\] == w.vars\\[i\\]"},
        {"a negative pc", [](WorkArea& w) { w.pc = -1; }, true, "pc >= 0"},
        {"the entry past the end not through its handler",
         [](WorkArea& w) { w.fastSteps[w.recordCount].kind = FastNop; }, true, "FastSlow"},
        {"a variable without its NUL", [](WorkArea& w) { memset(w.vars[2], 'x', TextSize); }, false, "Ended"},
        {"a literal slot outside the pool", [](WorkArea& w) { w.slots[FirstLiteralSlot] = w.scriptPath; }, false,
         "w.pool"},
        {"a record's code past the table", [](WorkArea& w) { w.records[0].code = CommandCount; }, false,
         "CommandCount"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load({"@var1 = text", "@num1 = @num1 + 1", "@stop nomsg"});
        ResetRun("");
        AssertStepInvariants();
        AssertWorkAreaInvariants();
        EXPECT_DEATH(
            {
                c.breakIt(*workArea);
                if (c.atStep) ExecuteStep();
                else AssertWorkAreaInvariants();
            },
            c.message);
    }
}
#endif

} // namespace
} // namespace vk::test
