// What the benchmarks share: a scratch directory, scripts written into it,
// and runs of a loaded script through the shell's run loop.
//
// The WorkArea is created once by main (bench_main.cpp) and lives for the
// whole process, as in velkor-cli. A benchmark loads its script with
// SelectScript, so the shell sees it as the loaded script, and runs it
// with RunScript or steps it directly.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace bench {

// The scratch directory of this process (created on first use, removed at exit).
const std::string& ScratchDir();

// Writes text to name inside the scratch directory; returns the full path.
std::string WriteScratchFile(const std::string& name, const std::string& text);

// Loads the script as the shell would; false (and the benchmark skipped
// with a message) when it does not load.
bool LoadForBench(benchmark::State& state, const std::string& path);

// One run through the shell's run loop (message check before each step).
// Returns the steps executed.
uint64_t RunThroughShell();

// One run stepping the executor directly, without the message check.
// Returns the steps executed.
uint64_t RunDirect();

// Sends standard output to /dev/null while it lives (dialog transcripts of
// runs whose boxes are part of what is measured).
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

// The counting loop of the performance target: 30000 passes of add,
// compare and break.
constexpr int CountingPasses = 30000;
extern const char CountingLoopScript[];

} // namespace bench
