// The run loop's message check in the Windows program, measured where it
// runs: the Win32 main-window layer (window.cpp) and the shell's RunScript,
// with the counting loop stepped with and without the check, and the time a
// posted message waits before the run loop takes it.
//
// Prints "name value" lines for bench/run:
//   step_ns       one step of the counting loop, stepped directly
//   run_step_ns   one step through RunScript (the check included)
//   check_ns      one check of the hint when nothing is pending
//   latency_ms    the longest wait of a posted message during a run
//   look_us       one look of the pump at an empty queue
//   looks_per_step  the looks the pump made in the runs, per step
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/workarea.h"
#include "interp/executor.h"
#include "frontend/dialogs.h"
#include "frontend/window.h"
#include "frontend/win32/gui.h"
#include "shell/shell.h"

// The program's window and dispatcher, as velkor.exe's entry point has
// them. The harness has no main window: the run loop checks the thread's
// queue, which is all the check looks at.
namespace vk::win32 {

HWND mainWindow = nullptr;

namespace {
constexpr UINT ProbeMessage = WM_APP + 7; // posted by the probe thread
LARGE_INTEGER probePostedAt;
double longestWait = 0;
LARGE_INTEGER frequency;
} // namespace

void DispatchOne(MSG& m) {
    if (m.message == ProbeMessage) {
        // Taken by the run loop: end the run as the stop command would.
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        double wait = double(now.QuadPart - probePostedAt.QuadPart) / double(frequency.QuadPart);
        longestWait = std::max(longestWait, wait);
        vk::running = 0;
        return;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
}

// No notification-area icon here to show the run's state on.
void ShowRunState() {}

} // namespace vk::win32

// The dialogs never open in these scripts; a box would mean a fault.
namespace vk::frontend {

using namespace vk::platform;
int ShowBox(const char* text, BoxIcon) {
    fprintf(stderr, "box: %s\n", text);
    return 1;
}
int InputDialog(const char*, char*, size_t) { return 0; }
int MenuDialog(const char*, const char* const*, int) { return -1; }
void MessageWindowShow(const char*, const char*) {}
void MessageWindowDestroy() {}
int ChooseFile(const char*, const char*, char*, size_t) { return 0; }
void AboutBox(const char*) {}
} // namespace vk::frontend

namespace {

using vk::win32::frequency;

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
    return double(b.QuadPart - a.QuadPart) / double(frequency.QuadPart);
}

bool WriteScript(const char* path, const char* text) {
    FILE* f = fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = fputs(text, f) >= 0;
    return fclose(f) == 0 && ok;
}

// The median of seven timings of f, in seconds.
template <typename F>
double Median(F f) {
    double t[7];
    for (double& s : t) {
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        f();
        QueryPerformanceCounter(&b);
        s = Seconds(a, b);
    }
    std::sort(t, t + 7);
    return t[3];
}

DWORD mainThread;

// Posts the probe message a few times while the endless loop runs.
DWORD WINAPI Probe(void*) {
    Sleep(100);
    QueryPerformanceCounter(&vk::win32::probePostedAt);
    PostThreadMessageW(mainThread, vk::win32::ProbeMessage, 0, 0);
    return 0;
}

int Fail(const char* what) {
    fprintf(stderr, "velkor_bench_win: %s\n", what);
    return 2;
}

} // namespace

int main() {
    QueryPerformanceFrequency(&frequency);
    mainThread = GetCurrentThreadId();
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue now exists
    if (vk::CreateWorkArea() != 1) return Fail("no WorkArea");

    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    char count[MAX_PATH + 32];
    char endless[MAX_PATH + 32];
    snprintf(count, sizeof count, "%svelkor-bench-count.vks", dir);
    snprintf(endless, sizeof endless, "%svelkor-bench-endless.vks", dir);
    // The counting loop 50 times over: a run long enough for the pump's
    // ticker to tick many times, so that the looks it causes are counted.
    if (!WriteScript(count, "@label again\r\n@num1 = 0\r\n@loop\r\n@num1 = @num1 + 1\r\n"
                            "@if @num1 >= 30000\r\n@break\r\n@endif\r\n@endloop\r\n@num2 = @num2 + 1\r\n"
                            "@if @num2 < 50\r\n@goto again\r\n@endif\r\n@stop nomsg\r\n") ||
        !WriteScript(endless, "@loop\r\n@num1 = @num1 + 1\r\n@endloop\r\n"))
        return Fail("cannot write the scripts");

    if (vk::SelectScript(count) != 1) return Fail("the counting loop does not load");
    uint64_t steps = 0;
    double direct = Median([&] {
        uint64_t before = vk::stepCount;
        vk::ResetRun("");
        while (vk::ExecuteStep() == vk::StepContinue) {
        }
        vk::EndRun();
        steps = vk::stepCount - before;
    });
    if (vk::workArea->nums[2] != 50) return Fail("the counting loop did not run 50 times");
    unsigned long long looksBefore = vk::win32::lookCount;
    double run = Median([] { vk::RunScript(); });
    if (vk::workArea->nums[2] != 50) return Fail("the run did not count 50 times");
    double looksPerStep = double(vk::win32::lookCount - looksBefore) / (7.0 * double(steps));

    // Checks for a fifth of a second at a time, so that the looks the ticker
    // asks for are part of the average.
    vk::running = 1;
    uint64_t checkCount = 0;
    double checks = Median([&] {
        LARGE_INTEGER start, now;
        QueryPerformanceCounter(&start);
        checkCount = 0;
        do {
            for (int i = 0; i < 10000; ++i) {
                vk::CheckMessages();
                asm volatile("" ::: "memory"); // reloaded as after a step
            }
            checkCount += 10000;
            QueryPerformanceCounter(&now);
        } while (Seconds(start, now) < 0.2);
    });
    // One look at an empty queue, as the pump makes it when the hint is set.
    double look = Median([] {
        for (int i = 0; i < 200; ++i) vk::frontend::PumpOneMessage();
    }) / 200;
    vk::running = 0;

    if (vk::SelectScript(endless) != 1) return Fail("the endless loop does not load");
    for (int i = 0; i < 5; ++i) {
        HANDLE probe = CreateThread(nullptr, 0, Probe, nullptr, 0, nullptr);
        vk::RunScript();
        WaitForSingleObject(probe, INFINITE);
        CloseHandle(probe);
    }
    DeleteFileA(count);
    DeleteFileA(endless);

    printf("step_ns %.3f\n", direct / double(steps) * 1e9);
    printf("run_step_ns %.3f\n", run / double(steps) * 1e9);
    printf("check_ns %.3f\n", checks / double(checkCount) * 1e9);
    printf("latency_ms %.3f\n", vk::win32::longestWait * 1e3);
    printf("looks_per_step %.6g\n", looksPerStep);
    printf("look_us %.3f\n", look * 1e6);
    vk::ReleaseWorkArea();
    return 0;
}
