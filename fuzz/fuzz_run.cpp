// Fuzz target: a script of any bytes is selected and run as the shell runs
// it, for at most 5000 steps, with every dialog answered at once. Files,
// directories and profiles live in memory (memfs.cpp); programs, windows
// and libraries are refused. After the run the state block must hold its
// invariants, no file may be left open, and the run flags must be down.
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "fuzz/harness.h"
#include "frontend/window.h"
#include "shell/shell.h"

namespace {

constexpr uint32_t MaxSteps = 5000;
uint32_t steps;

void CountStep() {
    if (++steps > MaxSteps) vk::running = 0;  // as a stop request would
}

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void PutText(const char* path, const char* text) { Require(vk::fuzz::PutFile(path, text, strlen(text))); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    vk::fuzz::ResetFiles();
    Require(vk::CreateWorkArea());
    vk::beforeStep = CountStep;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vk::fuzz::ResetFiles();
    vk::fuzz::ResetFrontEnd();
    PutText("/scratch/a.txt", "first line\r\nsecond line\r\n\x81\x40\r\nlast");
    PutText("/scratch/sub/b.txt", "b");
    PutText("/profiles/p.ini", "[s]\r\nk=v\r\n[t]\r\n");
    Require(vk::fuzz::PutFile("/scratch/fuzz.vks", data, size));
    steps = 0;
    vk::runArgument[0] = '\0';

    vk::SelectScript("/scratch/fuzz.vks");
    while (vk::frontend::PumpOneMessage()) {}
    // A drop-target script runs once, as for a file dropped on the icon.
    if (vk::scriptComplete && vk::workArea->waitScript) {
        strcpy(vk::runArgument, "/scratch/a.txt");
        vk::frontend::PostShellMessage(vk::UM_RUNSCRIPT, 0);
        while (vk::frontend::PumpOneMessage()) {}
    }

    vk::fuzz::CheckWorkArea();
    Require(vk::fuzz::OpenFileCount() == 0);
    Require(vk::running == 0 && vk::inRunLoop == 0 && vk::waitingForSync == 0);
    return 0;
}
