// Launching with the shell's "open" verb, waiting on the process handle,
// and the other top-level windows of the desktop.
#include "platform/programs.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.h"

namespace vk::platform {
namespace {

// What LaunchProgram returns when the launch succeeded without a process to
// wait for (a document handed to a program that was running already). It is
// no handle, so nothing waits on it or closes it.
constexpr ProcessHandle NothingToWaitFor = -2;

HANDLE AsHandle(ProcessHandle p) { return reinterpret_cast<HANDLE>(p); }
bool IsProcess(ProcessHandle p) { return p != 0 && p != NothingToWaitFor; }

} // namespace

ProcessHandle LaunchProgram(const char* file, const char* parameters, const char* directory,
                            bool* waitable) {
    *waitable = false;
    wchar_t wf[win32::WideSize], wp[win32::WideSize], wd[win32::WideSize];
    if (!win32::Widen(file, wf, win32::WideSize) || !*wf) return 0;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No system error box: the caller reports a failed launch itself.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = win32::ownerWindow;
    info.lpVerb = L"open";
    info.lpFile = wf;
    info.lpParameters = win32::WidenOrNull(parameters, wp, win32::WideSize);
    info.lpDirectory = win32::WidenOrNull(directory, wd, win32::WideSize);
    info.nShow = SW_SHOW;
    if (!ShellExecuteExW(&info)) return 0;
    if (!info.hProcess) return NothingToWaitFor;
    *waitable = true;
    return reinterpret_cast<ProcessHandle>(info.hProcess);
}

bool ProcessRunning(ProcessHandle p) {
    return IsProcess(p) && WaitForSingleObject(AsHandle(p), 0) == WAIT_TIMEOUT;
}

void ReleaseProcess(ProcessHandle p) {
    if (IsProcess(p)) CloseHandle(AsHandle(p));
}

// The process handle itself is what MsgWaitForMultipleObjects waits on.
intptr_t ProcessWaitDescriptor(ProcessHandle p) { return IsProcess(p) ? p : -1; }

int CloseWindowByName(const char* className, const char* title) {
    wchar_t wc[win32::WideSize], wt[win32::WideSize];
    HWND w = FindWindowW(win32::WidenOrNull(className, wc, win32::WideSize),
                         win32::WidenOrNull(title, wt, win32::WideSize));
    if (!w) return 0;
    // Returns once the window's procedure has handled the request.
    SendMessageW(w, WM_CLOSE, 0, 0);
    return 1;
}

int ShowWindowByName(const char* className, const char* title) {
    wchar_t wc[win32::WideSize], wt[win32::WideSize];
    HWND w = FindWindowW(win32::WidenOrNull(className, wc, win32::WideSize),
                         win32::WidenOrNull(title, wt, win32::WideSize));
    if (!w) return 0;
    ShowWindow(w, SW_SHOW);
    return 1;
}

int ActiveWindowTitle(char* buffer, size_t size) {
    HWND w = GetForegroundWindow();
    if (!w) return 0;
    wchar_t title[256];
    title[0] = 0;
    GetWindowTextW(w, title, 255);
    win32::Narrow(title, buffer, size);
    return 1;
}

} // namespace vk::platform
