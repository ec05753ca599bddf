// The main window as the shell sees it (platform/mainwindow.h): its queue,
// the run loop's pump, the wait for a launched program, its caption and
// the files dropped on it.
#include "platform/mainwindow.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/gui.h"
#include "platform/win32/wide.h"

namespace vk::platform {

namespace {

// Asking the window system whether a message waits (PeekMessage) costs far
// more than a step, so the run loop asks only when the hint is set: by the
// program's own posts, and by this timer, which each look re-arms to tick
// once LookAfterMs later. The stop command and any other message are thus
// taken within a few milliseconds, and an idle program has no timer ticking.
constexpr DWORD LookAfterMs = 2;
constexpr DWORD NoRepeatMs = 0xFFFFFFF0u; // a period, so that the timer can be re-armed after it ticked
HANDLE lookTimer = nullptr;

VOID CALLBACK OnLookTick(PVOID, BOOLEAN) { messageHint.store(1, std::memory_order_relaxed); }

// Clears the hint, then arms the next tick (so that no tick can be lost in
// between); without a timer the hint stays set and the run loop looks
// before every step.
void ArmNextLook() {
    messageHint.store(0, std::memory_order_relaxed);
    bool armed = lookTimer != nullptr
                     ? ChangeTimerQueueTimer(nullptr, lookTimer, LookAfterMs, NoRepeatMs) != 0
                     : CreateTimerQueueTimer(&lookTimer, nullptr, OnLookTick, nullptr, LookAfterMs, NoRepeatMs,
                                             WT_EXECUTEINTIMERTHREAD) != 0;
    if (!armed) messageHint.store(1, std::memory_order_relaxed);
}

} // namespace

void PostShellMessage(uint16_t message, uintptr_t param) {
    PostMessageW(win32::mainWindow, message, WPARAM(param), 0);
    messageHint.store(1, std::memory_order_relaxed);
}

// Looks without removing, so that the pass goes straight on when nothing is
// waiting; then takes exactly that one message.
bool PumpOneMessage() {
    ArmNextLook();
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

} // namespace vk::platform
