// File work: the line copy through two channels (the whole-file copy is
// timed against cp by bench/run, on a file too big for a repeated loop).
#include <cstdio>
#include <string>

#include "fixture.h"
#include "interp/executor.h"
#include "shell/shell.h"

namespace {

constexpr int CopyLines = 100000;
constexpr int CopyLineBytes = 40;

// 100 000 lines of 40 bytes each (and their line feed), all different.
std::string LinesOfText() {
    std::string text;
    text.reserve(size_t(CopyLines) * (CopyLineBytes + 1));
    char line[CopyLineBytes + 2];
    for (int i = 0; i < CopyLines; ++i) {
        snprintf(line, sizeof line, "line %06d of the copy: forty bytes....\n", i);
        text.append(line, CopyLineBytes + 1);
    }
    return text;
}

// Bytes of a file, or -1 when it cannot be opened.
long FileSize(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

void BM_LineCopy(benchmark::State& state) {
    std::string in = bench::WriteScratchFile("lines.txt", LinesOfText());
    std::string out = bench::ScratchDir() + "/lines.out";
    std::string script = "@fileopen1 " + in + " input\n" + "@fileopen2 " + out + " output\n" +
                         "@loop\n"
                         "@fileread1 @var1\n"
                         "@if @var0 == eof\n"
                         "@break\n"
                         "@endif\n"
                         "@filewrite2 @var1\n"
                         "@endloop\n"
                         "@fileclose1\n"
                         "@fileclose2\n"
                         "@stop nomsg\n";
    if (!bench::LoadForBench(state, bench::WriteScratchFile("linecopy.vks", script))) return;
    for (auto _ : state) bench::RunThroughShell();
    // Every line written back in text mode: its 40 bytes, CR and LF.
    if (FileSize(out) != long(CopyLines) * (CopyLineBytes + 2)) {
        state.SkipWithError("the copy does not hold every line");
        return;
    }
    state.counters["line"] = benchmark::Counter(
        double(CopyLines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LineCopy)->Unit(benchmark::kMillisecond);

} // namespace
