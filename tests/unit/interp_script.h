// Scripts for the interpreter tests: lines compiled into the WorkArea as
// the loader does it, run step by step, with the boxes they showed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "interp/executor.h"

namespace vk::test {

// A script that must end with one stop box.
struct FailingScript {
    std::vector<std::string> lines;
    std::string box;
};

struct Outcome {
    int16_t result;                 // the StepResult that ended the run
    std::vector<std::string> boxes; // what the run showed, as transcript lines
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Compiles the lines over the loaded script as a load does; every line
    // must compile.
    void Load(const std::vector<std::string>& lines);

    // ResetRun with the argument, then steps until a step ends the run
    // (at most maxSteps steps; the result is then StepContinue).
    Outcome Run(const char* argument = "", int maxSteps = 100000);

    // Steps on without a reset.
    Outcome Continue(int maxSteps = 100000);

    // The outcome of a script of these lines.
    Outcome RunLines(const std::vector<std::string>& lines, const char* argument = "") {
        Load(lines);
        return Run(argument);
    }

    // Runs each script and expects StepStop with its one box.
    void ExpectFailures(const std::vector<FailingScript>& scripts) {
        for (const FailingScript& f : scripts) {
            SCOPED_TRACE(f.box);
            Outcome o = RunLines(f.lines);
            EXPECT_EQ(o.result, StepStop);
            EXPECT_EQ(o.boxes, std::vector<std::string>{f.box});
        }
    }

    static std::string Var(int n) { return workArea->vars[n]; }
    static int Num(int n) { return workArea->nums[n]; }
};

// The box of a line error: "<message> 行番号:<line>" with the stop icon.
inline std::string LineError(const std::string& message, int line) {
    return "stop: " + message + " 行番号:" + std::to_string(line);
}

// The box of a run that went past its last line.
inline const char* EndBox() { return "stop: @stopがないままｽｸﾘﾌﾟﾄの終わりに達しました"; }

} // namespace vk::test
