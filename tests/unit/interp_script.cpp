/*
 * Compiles a test's lines into the global WorkArea, then runs ExecuteStep until a step returns
 * something other than StepContinue or the limit is reached.
 */
#include "interp_script.h"

#include "support/fake_frontend.h"

namespace vk::test {

void ScriptTest::SetUp() {
    if (workArea == nullptr) {
        ASSERT_EQ(CreateWorkArea(), 1);
    }
    fake::Reset();
}

void ScriptTest::Load(const std::vector<std::string>& lines) {
    WorkArea& wa = *workArea;
    wa.pc = 0;
    wa.slotCount = FirstLiteralSlot;
    wa.poolUsed = 0;
    wa.recordCount = 0;
    wa.parseLevel = 1;
    wa.waitScript = 0;
    for (const std::string& line : lines) {
        ScriptRecord record;
        ASSERT_EQ(int(CompileLine(line.c_str(), &record)), 0) << line;
        ASSERT_LT(wa.recordCount, MaxRecords);
        wa.records[wa.recordCount++] = record;
        // Keeps pc equal to the index of the line being compiled.
        ++wa.pc;
    }
    DeriveFromRecords();
}

Outcome ScriptTest::Run(const char* argument, int maxSteps) {
    ResetRun(argument);
    return Continue(maxSteps);
}

Outcome ScriptTest::Continue(int maxSteps) {
    // Without a reset, the boxes of an earlier stretch would turn up again in this outcome.
    fake::Transcript().clear();
    Outcome o{StepContinue, {}};
    for (int i = 0; i < maxSteps && o.result == StepContinue; ++i) {
        o.result = ExecuteStep();
    }
    o.boxes = fake::Transcript();
    return o;
}

} // namespace vk::test
