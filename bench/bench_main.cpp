// The benchmark program: one WorkArea for the whole process, the terminal
// front end's signal handling (the stop benchmark raises SIGINT), then
// Google Benchmark's own main.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "compiler/workarea.h"
#include "frontend/cli/console.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vk::console::Install(0);
    if (vk::CreateWorkArea() != 1) {
        fputs("velkor_bench: no WorkArea\n", stderr);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vk::ReleaseWorkArea();
    return 0;
}
