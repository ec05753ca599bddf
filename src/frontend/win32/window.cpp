// The main window as the shell sees it (frontend/window.h): its queue,
// the run loop's pump, the wait for a launched program, its caption and
// the files dropped on it.
#include "frontend/window.h"

#include <windows.h>

#include <mmsystem.h>
#include <shellapi.h>

#include <atomic>

#include "frontend/win32/gui.h"
#include "platform/win32/wide.h"

namespace vk::win32 {
unsigned long long lookCount = 0;
}

namespace vk::frontend {

using namespace vk::platform;

namespace {

// Asking the window system whether a message waits (PeekMessage) costs far
// more than a step, so the run loop asks only when the hint is set: by the
// program's own posts, and by a ticker thread of our own every LookAfterMs
// while the run loop looks. The stop command and any other message are
// thus taken within a few milliseconds. A whole period without a look (no
// run, or one long step) parks the ticker until the next look, so an idle
// program has nothing ticking; a look costs no more than the question.
constexpr DWORD LookAfterMs = 2;
std::atomic<bool> lookedSinceTick{false};
std::atomic<bool> tickerParked{false};
HANDLE tickerWake = nullptr; // auto-reset: a wake given before the wait is kept
HANDLE ticker = nullptr;

// Sleep keeps to the system's timer resolution, 15.6 ms unless a program
// asked for less: while it ticks, the ticker asks for 1 ms.
DWORD WINAPI Tick(void*) {
    timeBeginPeriod(1);
    for (;;) {
        Sleep(LookAfterMs);
        if (lookedSinceTick.exchange(false)) {
            messageHint.store(1);
            continue;
        }
        // Parked before the hint is set: the look the hint brings, or one
        // already under way, then finds the ticker parked and wakes it.
        timeEndPeriod(1);
        tickerParked.store(true);
        messageHint.store(1);
        WaitForSingleObject(tickerWake, INFINITE);
        timeBeginPeriod(1);
    }
}

// A look begins: clears the hint and keeps the ticker going (started at
// the first look); without a ticker the hint stays set and the run loop
// looks before every step.
void NoteLook() {
    ++win32::lookCount;
    lookedSinceTick.store(true);
    if (ticker == nullptr) {
        if (tickerWake == nullptr) tickerWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (tickerWake != nullptr) ticker = CreateThread(nullptr, 0, Tick, nullptr, 0, nullptr);
        if (ticker == nullptr) return;
    }
    messageHint.store(0);
    if (tickerParked.exchange(false)) SetEvent(tickerWake);
}

} // namespace

void PostShellMessage(uint16_t message, uintptr_t param) {
    PostMessageW(win32::mainWindow, message, WPARAM(param), 0);
    messageHint.store(1, std::memory_order_relaxed);
}

// Looks without removing, so that the pass goes straight on when nothing is
// waiting; then takes exactly that one message.
bool PumpOneMessage() {
    NoteLook();
    win32::ShowRunState();
    MSG m;
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) return false;
    messageHint.store(1, std::memory_order_relaxed); // more may wait
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) {
        // The quit message belongs to the application's own loop: put it
        // back for that loop to see once the run has returned.
        if (m.message == WM_QUIT) PostQuitMessage(int(m.wParam));
        return true;
    }
    win32::DispatchOne(m);
    return true;
}

void WaitForMessageOrProcess(ProcessHandle process, int timeoutMs) {
    intptr_t d = ProcessWaitDescriptor(process);
    HANDLE h = reinterpret_cast<HANDLE>(d);
    DWORD timeout = timeoutMs < 0 ? INFINITE : DWORD(timeoutMs);
    // Wakes for any input, posted or sent message, or the program's end;
    // MWMO_INPUTAVAILABLE also for a message the pump has already seen
    // but left in the queue.
    MsgWaitForMultipleObjectsEx(d == -1 ? 0 : 1, d == -1 ? nullptr : &h, timeout, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
}

void SetMainTitle(const char* title) {
    wchar_t w[win32::WideSize];
    win32::Widen(title, w, win32::WideSize);
    SetWindowTextW(win32::mainWindow, w);
}

void GetMainTitle(char* buffer, size_t size) {
    wchar_t w[256];
    w[0] = 0;
    GetWindowTextW(win32::mainWindow, w, 256);
    win32::Narrow(w, buffer, size);
}

void HideMainWindow() { ShowWindow(win32::mainWindow, SW_HIDE); }

void EnableMainWindow(bool enable) { EnableWindow(win32::mainWindow, enable ? TRUE : FALSE); }

void DestroyMainWindow() {
    if (win32::mainWindow && IsWindow(win32::mainWindow)) DestroyWindow(win32::mainWindow);
}

int DropCount(uintptr_t drop) {
    return int(DragQueryFileW(reinterpret_cast<HDROP>(drop), 0xFFFFFFFF, nullptr, 0));
}

size_t DropPath(uintptr_t drop, int index, char* buffer, size_t size) {
    wchar_t w[win32::WideSize];
    if (!DragQueryFileW(reinterpret_cast<HDROP>(drop), UINT(index), w, win32::WideSize)) {
        if (size) buffer[0] = 0;
        return 0;
    }
    return win32::Narrow(w, buffer, size);
}

void DropFinish(uintptr_t drop) { DragFinish(reinterpret_cast<HDROP>(drop)); }

} // namespace vk::frontend
