// Fuzz target: a script of any bytes is loaded and run twice from the same
// WorkArea, once through the fast loop (ExecuteSteps, its calls taking one
// step or running on by a rotation drawn from the input) and once one plain
// step at a time (ExecuteStep), for as many steps as the first run took.
// Both runs must end with the same result and leave the whole WorkArea
// byte for byte the same. Files live in memory (memfs.cpp) and are set up
// anew for each run; the clock stands still, so that a time command reads
// the same in both.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "compiler/compiler.h"
#include "dialogs/dialogs.h"
#include "frontend/dialogs.h"
#include "frontend/window.h"
#include "fuzz/harness.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "platform/clock.h"

namespace {

constexpr uint64_t MaxSteps = 5000;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// A call that runs on ends at a step back once the hint is set: while one
// may, this thread sets it every few microseconds, as a message would.
std::atomic<bool> hinting{false};

void HintWhileAsked() {
    for (;;) {
        if (hinting.load()) vk::frontend::messageHint.store(1);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

alignas(vk::WorkArea) unsigned char before[sizeof(vk::WorkArea)];
alignas(vk::WorkArea) unsigned char afterFast[sizeof(vk::WorkArea)];

void PutText(const char* path, const char* text) { Require(vk::fuzz::PutFile(path, text, strlen(text))); }

// The files, the answers of the front end and the run's statics as each
// run starts.
void Begin() {
    vk::fuzz::ResetFiles();
    vk::fuzz::ResetFrontEnd();
    vk::frontend::SetMainTitle("VKS");
    PutText("/scratch/a.txt", "first line\r\nsecond line\r\n\x81\x40\r\nlast");
    PutText("/profiles/p.ini", "[s]\r\nk=v\r\n");
    memcpy(static_cast<void*>(vk::workArea), before, sizeof before);
}

// What the run loop does at the end of a run that concerns the files.
void End() {
    vk::CloseMessageWindow();
    vk::CloseOpenChannels();
    Require(vk::fuzz::OpenFileCount() == 0);
}

uint32_t Hash(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    vk::fuzz::ResetFiles();
    Require(vk::CreateWorkArea());
    vk::platform::calendarClock = [] { return int64_t(852076800); };
    vk::platform::localClock = [] { return vk::platform::LocalTime{1997, 1, 1, 9, 30, 15}; };
    std::thread(HintWhileAsked).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vk::fuzz::ResetFiles();
    Require(vk::fuzz::PutFile("/scratch/fuzz.vks", data, size));
    if (vk::LoadScript("/scratch/fuzz.vks").code != vk::LoadError::None) return 0;
    vk::ResetRun("/scratch/a.txt");
    memcpy(before, static_cast<const void*>(vk::workArea), sizeof before);

    // The fast loop: bit i of the rotation says whether call i takes one
    // step (the hint set at the call) or runs on.
    Begin();
    uint32_t rotation = Hash(data, size);
    uint16_t running = 1;
    int16_t fastResult = vk::StepContinue;
    uint64_t start = vk::stepCount;
    for (uint32_t call = 0; fastResult == vk::StepContinue && vk::stepCount - start < MaxSteps; ++call) {
        bool oneStep = (rotation >> (call % 32)) & 1;
        vk::frontend::messageHint.store(oneStep ? 1 : 0);
        hinting.store(!oneStep);
        int16_t lastPc = -1;
        fastResult = vk::ExecuteSteps(&running, &lastPc);
        hinting.store(false);
    }
    uint64_t taken = vk::stepCount - start;
    memcpy(afterFast, static_cast<const void*>(vk::workArea), sizeof afterFast);
    End();

    // The plain steps, as many.
    Begin();
    int16_t plainResult = vk::StepContinue;
    start = vk::stepCount;
    while (plainResult == vk::StepContinue && vk::stepCount - start < taken) plainResult = vk::ExecuteStep();
    Require(plainResult == fastResult);
    Require(vk::stepCount - start == taken);
    Require(memcmp(afterFast, static_cast<const void*>(vk::workArea), sizeof afterFast) == 0);
    End();
    vk::fuzz::CheckWorkArea();
    vk::frontend::messageHint.store(1);
    return 0;
}
