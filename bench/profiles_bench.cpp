// Profile reads: 1000 reads of one key of a 10 000-key profile that has
// rested, against 1000 reads right after our own write of the same
// profile (the write untimed). Both take the profile module's cache; the
// second is what a script that writes a setting and then reads its others
// costs, and is to stay within twice the first.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "commands/profilestore.h"
#include "fixture.h"
#include "platform/profiles.h"

namespace {

constexpr int ReadsPerIteration = 1000;
constexpr int ProfileKeys = 10000;

// One section of 10 000 keys.
std::string ProfileText() {
    std::string text = "[values]\r\n";
    char line[64];
    for (int i = 0; i < ProfileKeys; ++i) {
        snprintf(line, sizeof line, "key%d=value of key %d\r\n", i, i);
        text += line;
    }
    return text;
}

// The profile, written once, and rested (its times older than the cache's
// margin) before the first read: a wait of a few seconds, once.
const std::string& RestedProfile() {
    static const std::string path = [] {
        std::string p = bench::WriteScratchFile("read.ini", ProfileText());
        vk::platform::ProfileStamp stamp{};
        for (int wait = 0; wait < 80 && !(vk::platform::StampProfilePath(p.c_str(), &stamp) && stamp.rested); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return p;
    }();
    return path;
}

// 1000 reads of key5000; false when one gives another value.
bool ThousandReads(const std::string& path) {
    char value[256];
    bool right = true;
    for (int i = 0; i < ReadsPerIteration; ++i) {
        vk::ProfileGet(path.c_str(), "values", "key5000", false, value, sizeof value);
        right &= value[0] == 'v';
    }
    return right;
}

void PerRead(benchmark::State& state) {
    state.counters["read"] = benchmark::Counter(
        double(ReadsPerIteration), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ProfileReadRested(benchmark::State& state) {
    const std::string& path = RestedProfile();
    vk::ForgetProfiles();
    for (auto _ : state)
        if (!ThousandReads(path)) state.SkipWithError("a read gave another value");
    PerRead(state);
}
BENCHMARK(BM_ProfileReadRested)->Unit(benchmark::kMicrosecond);

// Each iteration writes a key of the profile first (alternating two
// values, so that every write changes the file), then reads.
void BM_ProfileReadAfterOwnWrite(benchmark::State& state) {
    const std::string path = bench::WriteScratchFile("written.ini", ProfileText());
    unsigned round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool written = vk::ProfileSet(path.c_str(), "values", "written", (++round & 1) ? "one" : "two", false) == 1;
        state.ResumeTiming();
        if (!written || !ThousandReads(path)) state.SkipWithError("the write or a read failed");
    }
    PerRead(state);
}
BENCHMARK(BM_ProfileReadAfterOwnWrite)->Unit(benchmark::kMicrosecond);

} // namespace
