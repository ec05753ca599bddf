// Steps run back to back: ExecuteSteps goes on while the steps continue,
// and hands back to the run loop as soon as the run is stopped or the front
// end's hint says a message may wait.
#include "interp_script.h"
#include "platform/mainwindow.h"

namespace vk::test {
namespace {

using Steps = ScriptTest;

TEST_F(Steps, RunOnUntilTheRunLoopIsNeeded) {
    struct Case {
        const char* name;
        uint32_t hint;
        uint16_t running;
        int16_t result;
        int16_t lastPc; // record of the last step
        int counted;    // @num1 afterwards
    };
    const Case cases[] = {
        {"to the @stop", 0, 1, StepStop, 3, 5},
        {"a message may wait", 1, 1, StepContinue, 0, 0},
        {"stopped", 0, 0, StepContinue, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load({"@loop", "@num1 = @num1 + 1", "@if @num1 >= 5", "@stop nomsg", "@endif", "@endloop"});
        ResetRun("");
        platform::messageHint.store(c.hint);
        uint16_t running = c.running;
        int16_t lastPc = -1;
        int16_t result = ExecuteSteps(&running, &lastPc);
        platform::messageHint.store(1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lastPc, c.lastPc);
        EXPECT_EQ(Num(1), c.counted);
    }
}

} // namespace
} // namespace vk::test
