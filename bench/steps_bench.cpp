// The step loop: the counting loop through the shell's run loop and
// stepped directly, the cost of the run loop's message check, and how soon
// the stop command ends a run.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "compiler/compiler.h"
#include "fixture.h"
#include "interp/executor.h"
#include "interp/interp.h"
#include "frontend/window.h"
#include "shell/shell.h"

namespace {

using bench::CountingPasses;

// Per pass and per step of one counting-loop run, as rates inverted into
// seconds per unit.
void CountPerPass(benchmark::State& state, uint64_t steps) {
    using benchmark::Counter;
    state.counters["pass"] = Counter(double(CountingPasses), Counter::kIsIterationInvariantRate |
                                                                 Counter::kInvert);
    state.counters["step"] = Counter(double(steps), Counter::kIsIterationInvariantRate |
                                                        Counter::kInvert);
    state.counters["steps_per_pass"] = double(steps) / CountingPasses;
}

// Checks that a run really counted to the end, so a broken loop cannot
// pass for a fast one.
bool Counted(benchmark::State& state) {
    if (vk::workArea->nums[1] != CountingPasses) {
        state.SkipWithError("the counting loop did not reach 30000");
        return false;
    }
    return true;
}

// The counting loop, run as velkor-cli runs it (RunScript checks for a
// pending message before every step) or stepped directly (the cost of the
// steps alone).
void BM_CountingLoop(benchmark::State& state, uint64_t (*run)()) {
    if (!bench::LoadForBench(state, bench::WriteScratchFile("count.vks", bench::CountingLoopScript)))
        return;
    uint64_t steps = 0;
    for (auto _ : state) steps = run();
    if (Counted(state)) CountPerPass(state, steps);
}
BENCHMARK_CAPTURE(BM_CountingLoop, shell, bench::RunThroughShell)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CountingLoop, steps, bench::RunDirect)->Unit(benchmark::kMicrosecond);

// Jumps and subroutine calls to a label: two scripts of the same size that
// differ only in where the target lies, right after the calling code
// ("near") or behind 240 other labels whose names share a long prefix with
// the target's ("far"). A literal label is resolved at load, so both cost
// the same; a label named by a variable is searched from the first line at
// every call, so the far one pays for the 240 labels passed.
constexpr int OtherLabels = 240;
const char LabelPrefix[] = "a_label_whose_name_shares_a_long_prefix_with_the_others_";

enum class Jump { Gosub, GosubByVariable, Goto };

struct JumpCase {
    Jump jump;
    bool far;
};

// The calls in each pass: the 240 labels take most of the string slots,
// which leaves room for four more names of @goto targets.
int CallsPerPass(Jump jump) { return jump == Jump::Goto ? 4 : 8; }

std::string OtherLabelLines() {
    std::string lines;
    char line[128];
    for (int i = 0; i < OtherLabels; ++i) {
        snprintf(line, sizeof line, "@label %s%03d\n", LabelPrefix, i);
        lines += line;
    }
    return lines;
}

// The counting loop with its calls in each pass. @gosub calls a subroutine
// that returns at once. Each @goto lands on the line after it; the first
// line jumps into the first pass as its first @goto would, so a far script
// has its labels in front of the targets, where a search from the first
// line passes them all, and runs none of them.
std::string JumpScript(JumpCase c) {
    const std::string prefix = LabelPrefix;
    const std::string others = OtherLabelLines();
    std::string head;
    std::string calls;
    std::string tail;
    if (c.jump == Jump::Goto) {
        for (int i = 0; i < CallsPerPass(c.jump); ++i) {
            std::string name = prefix + "hop" + std::to_string(i);
            calls += "@goto " + name + "\n@label " + name + "\n";
        }
        head = "@goto " + prefix + "hop0\n" + (c.far ? others : "");
        tail = c.far ? "" : others;
    } else {
        std::string sub = prefix + "sub";
        std::string target = c.jump == Jump::GosubByVariable ? "@var1" : sub;
        head = c.jump == Jump::GosubByVariable ? "@var1 = " + sub + "\n" : "@rem the target is named in each call\n";
        for (int i = 0; i < CallsPerPass(c.jump); ++i) calls += "@gosub " + target + "\n";
        std::string subroutine = "@label " + sub + "\n@return\n";
        tail = c.far ? others + subroutine : subroutine + others;
    }
    return head + "@loop\n" + calls +
           "@num1 = @num1 + 1\n"
           "@if @num1 >= 30000\n"
           "@break\n"
           "@endif\n"
           "@endloop\n"
           "@stop nomsg\n" +
           tail;
}

// The steps a run must take: per pass the calls (a @gosub and its @return,
// or one @goto each), the addition, the @if and the @endloop; the last pass
// takes the @break and the @stop instead of the @endloop. Before the first
// pass the first line and the @loop (which the first @goto skips, and
// takes the place of the first pass's own).
uint64_t ExpectedJumpSteps(Jump jump) {
    uint64_t perCall = jump == Jump::Goto ? 1 : 2;
    uint64_t perPass = perCall * uint64_t(CallsPerPass(jump)) + 3;
    return perPass * CountingPasses + 1 + (jump == Jump::Goto ? 0 : 2);
}

// The labels that a search from the first line passes before the first
// target of the script, which must be all 240 others in a far script and
// none of them in a near one.
int LabelsBeforeTarget(Jump jump) {
    std::string name = std::string(LabelPrefix) + (jump == Jump::Goto ? "hop0" : "sub");
    if (!vk::FindLabel(name.c_str())) return -1;
    int labels = 0;
    for (int16_t at = 0; at < vk::workArea->pc; ++at) {
        if (vk::workArea->records[at].code == int16_t(vk::Command::Label)) ++labels;
    }
    return labels;
}

void BM_LabelJump(benchmark::State& state, JumpCase c) {
    if (!bench::LoadForBench(state, bench::WriteScratchFile("jump.vks", JumpScript(c)))) return;
    if (LabelsBeforeTarget(c.jump) != (c.far ? OtherLabels : 0)) {
        state.SkipWithError("the target does not lie where the script says");
        return;
    }
    uint64_t steps = 0;
    for (auto _ : state) steps = bench::RunThroughShell();
    if (!Counted(state)) return;
    if (steps != ExpectedJumpSteps(c.jump) || vk::workArea->gosubDepth != 0) {
        state.SkipWithError(("the jumps took " + std::to_string(steps) + " steps, not " +
                             std::to_string(ExpectedJumpSteps(c.jump)))
                                .c_str());
        return;
    }
    using benchmark::Counter;
    state.counters["call"] = Counter(double(CountingPasses) * CallsPerPass(c.jump),
                                     Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["steps_per_pass"] = double(steps) / CountingPasses;
}
BENCHMARK_CAPTURE(BM_LabelJump, gosub_near, JumpCase{Jump::Gosub, false})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LabelJump, gosub_far, JumpCase{Jump::Gosub, true})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LabelJump, goto_near, JumpCase{Jump::Goto, false})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LabelJump, goto_far, JumpCase{Jump::Goto, true})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LabelJump, gosub_variable_near, JumpCase{Jump::GosubByVariable, false})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LabelJump, gosub_variable_far, JumpCase{Jump::GosubByVariable, true})
    ->Unit(benchmark::kMicrosecond);

// The run loop's check when nothing is pending, as it happens between two
// steps of a run (which reload what a step may have changed). A thousand
// checks to an iteration, so that the benchmark's own loop adds nothing
// to the figure of one.
// The comparison of @if on two 254-byte texts that differ in case all
// along and in their last byte.
void BM_CompareTexts254(benchmark::State& state) {
    std::string left(253, 'a'), right(253, 'A');
    left += 'x';
    right += 'y';
    for (auto _ : state) {
        benchmark::DoNotOptimize(vk::CompareTexts(left.c_str(), 2, right.c_str()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CompareTexts254);

void BM_MessageCheck(benchmark::State& state) {
    constexpr int ChecksPerIteration = 1000;
    vk::running = 1; // as during a run, where a pending interrupt means the stop command
    vk::frontend::PumpOneMessage(); // as after the first look of a run
    for (auto _ : state) {
        for (int i = 0; i < ChecksPerIteration; ++i) {
            vk::CheckMessages();
            benchmark::ClobberMemory();
        }
    }
    vk::running = 0;
    using benchmark::Counter;
    state.counters["check"] = Counter(double(ChecksPerIteration), Counter::kIsIterationInvariantRate |
                                                                      Counter::kInvert);
}
BENCHMARK(BM_MessageCheck);

// From the interrupt (the terminal's stop command) to the end of the run,
// in an endless loop. The time reported is that latency.
constexpr uint64_t StepsBeforeStop = 100000;
uint64_t stepsThisRun = 0;
std::chrono::steady_clock::time_point stopAskedAt;

void InterruptAfterSomeSteps() {
    if (++stepsThisRun == StepsBeforeStop) {
        stopAskedAt = std::chrono::steady_clock::now();
        raise(SIGINT);
    }
}

void BM_StopLatency(benchmark::State& state) {
    const char script[] = "@loop\n@num1 = @num1 + 1\n@endloop\n";
    if (!bench::LoadForBench(state, bench::WriteScratchFile("endless.vks", script))) return;
    double worst = 0;
    vk::beforeStep = InterruptAfterSomeSteps;
    {
        bench::QuietStdout quiet; // the stop command's notice box
        for (auto _ : state) {
            stepsThisRun = 0;
            bench::RunThroughShell();
            auto ended = std::chrono::steady_clock::now();
            double seconds = std::chrono::duration<double>(ended - stopAskedAt).count();
            if (stepsThisRun < StepsBeforeStop) seconds = 1e9; // never asked: cannot pass
            worst = seconds > worst ? seconds : worst;
            state.SetIterationTime(seconds);
        }
    }
    vk::beforeStep = nullptr;
    state.counters["worst"] = worst;
}
BENCHMARK(BM_StopLatency)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

} // namespace
