// The step loop: the counting loop through the shell's run loop and
// stepped directly, the cost of the run loop's message check, and how soon
// the stop command ends a run.
#include <signal.h>

#include <chrono>
#include <string>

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
