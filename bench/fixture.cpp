// Scratch files and runs shared by the benchmarks.
#include "fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "compiler/compiler.h"
#include "interp/executor.h"
#include "shell/shell.h"

namespace bench {

// The limit 30000 is CountingPasses written out as text, so the two must change together: the step
// benchmarks compare @num1 with that constant after a run.
const char CountingLoopScript[] =
    "@loop\n"
    "@num1 = @num1 + 1\n"
    "@if @num1 >= 30000\n"
    "@break\n"
    "@endif\n"
    "@endloop\n"
    "@stop nomsg\n";

namespace {

// Empty until the first call of ScratchDir, which takes that as the sign to create the directory.
std::string scratch;

void RemoveScratch() {
    // With an error_code, remove_all reports a failure there instead of throwing out of an exit
    // handler.
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

} // namespace

const std::string& ScratchDir() {
    if (scratch.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkor-bench-XXXXXX";
        // mkdtemp writes the unique name over the six X's in place, so it needs the string's own
        // buffer.
        if (mkdtemp(pattern.data()) == nullptr) {
            perror("velkor_bench: mkdtemp");
            exit(2);
        }
        scratch = pattern;
        atexit(RemoveScratch);
    }
    return scratch;
}

std::string WriteScratchFile(const std::string& name, const std::string& text) {
    std::string path = ScratchDir() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // fclose counts too, since buffered bytes may fail to reach the disk only then.
    if (f == nullptr || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
        perror(path.c_str());
        exit(2);
    }
    return path;
}

bool LoadForBench(benchmark::State& state, const std::string& path) {
    if (vk::SelectScript(path.c_str()) != 1) {
        state.SkipWithError(("the script did not load: " + path).c_str());
        return false;
    }
    return true;
}

uint64_t RunThroughShell() {
    // The count is taken as a difference, so earlier runs do not matter.
    uint64_t before = vk::stepCount;
    vk::runArgument[0] = '\0';
    vk::RunScript();
    return vk::stepCount - before;
}

uint64_t RunDirect() {
    uint64_t before = vk::stepCount;
    vk::ResetRun("");
    while (vk::ExecuteStep() == vk::StepContinue) {
    }
    vk::EndRun();
    return vk::stepCount - before;
}

QuietStdout::QuietStdout() {
    // Text buffered so far must leave before descriptor 1 changes, or it would be lost in
    // /dev/null.
    fflush(stdout);
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
}

QuietStdout::~QuietStdout() {
    // What was printed meanwhile is flushed while descriptor 1 still discards it.
    fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, 1);
        close(saved_);
    }
}

} // namespace bench
