// velkor.exe: the entry point, the main window that always stays an icon,
// its system menu and notification-area icon, and the window procedure
// that hands the window's messages to the shell.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "common/encoding.h"
#include "compiler/workarea.h"
#include "frontend/win32/resource.h"
#include "frontend/win32/gui.h"
#include "platform/win32/wide.h"
#include "shell/shell.h"

namespace vk::win32 {

HWND mainWindow = nullptr;

void DispatchOne(MSG& m) {
    if (messageWindow && IsDialogMessageW(messageWindow, &m)) return;
    TranslateMessage(&m);
    DispatchMessageW(&m);
}

} // namespace vk::win32

namespace {

using namespace vk;

const wchar_t* const ClassName = L"VksWndClass";
const wchar_t* const WindowTitle = L"Velkor";

// The system menu's commands in the order they are appended; each id is
// also the number of its string resource.
constexpr UINT MenuOrder[] = {CmdOpenAndRun, CmdReloadAndRun, CmdRun, CmdStop, CmdAbout};

// The notification-area icon: on today's Windows a minimized window is a
// taskbar button whose system menu is hard to reach, so the same five
// commands are offered here too, and a double-click runs the script.
constexpr UINT TrayIconId = 1;
constexpr UINT TrayMessage = WM_APP + 1;
UINT taskbarCreated;  // broadcast when the taskbar (re)starts

void AppendCommands(HMENU menu) {
    for (UINT id : MenuOrder) {
        wchar_t caption[256];
        if (LoadStringW(win32::programInstance, id, caption, 256) > 0)
            AppendMenuW(menu, MF_STRING, id, caption);
    }
}

void FillTrayData(NOTIFYICONDATAW& data, HWND window) {
    data = {};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = TrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = TrayMessage;
    data.hIcon = LoadIconW(win32::programInstance, MAKEINTRESOURCEW(IDI_VELKOR));
    GetWindowTextW(window, data.szTip, ARRAYSIZE(data.szTip));
}

void UpdateTrayIcon(HWND window, DWORD action) {
    NOTIFYICONDATAW data;
    FillTrayData(data, window);
    Shell_NotifyIconW(action, &data);
}

void ShowTrayMenu(HWND window) {
    HMENU menu = CreatePopupMenu();
    AppendCommands(menu);
    POINT at;
    GetCursorPos(&at);
    // Foreground first, so the menu closes when the user clicks elsewhere.
    SetForegroundWindow(window);
    UINT id = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window,
                                  nullptr));
    DestroyMenu(menu);
    PostMessageW(window, WM_NULL, 0, 0);  // lets the menu close properly next time
    if (id) PostMessageW(window, WM_SYSCOMMAND, id, 0);
}

// WM_CREATE: the system menu's commands, the WorkArea, and the request to
// look at the command line. mainWindow is still null here, so the memory
// box has no owner.
void OnCreate(HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendCommands(menu);
    if (!CreateWorkArea()) {
        MessageBoxW(nullptr, L"メモリ確保ができません", L"VKS", MB_OK | MB_ICONSTOP);
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    PostMessageW(window, UM_COMMANDLINE, 0, 0);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        DefWindowProcW(window, message, wParam, lParam);
        return 0;  // creation goes on, even after a failed allocation
    case WM_DESTROY:
        ShellDispatch(MsgDestroy, 0);  // releases the WorkArea and the libraries
        UpdateTrayIcon(window, NIM_DELETE);
        win32::mainWindow = nullptr;
        win32::ownerWindow = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        // With a run on the stack the shell defers the close and carries it
        // out when RunScript returns; otherwise the default destroys us.
        if (ShellDispatch(MsgClose, 0)) return 0;
        break;
    case WM_QUERYOPEN:
        ShellDispatch(MsgQueryOpen, 0);
        return 0;  // the icon is never opened
    case WM_SYSCOMMAND:
        if (ShellDispatch(MsgSysCommand, wParam)) return 0;
        break;
    case WM_DROPFILES:
        ShellDispatch(MsgDropFiles, wParam);
        return 0;
    case UM_RUNSCRIPT:
    case UM_RUNREQUEST:
    case UM_COMMANDLINE:
        ShellDispatch(uint16_t(message), 0);
        return 0;
    case WM_SETTEXT: {
        // The notification-area icon is titled like the window.
        LRESULT r = DefWindowProcW(window, message, wParam, lParam);
        if (win32::mainWindow) UpdateTrayIcon(window, NIM_MODIFY);
        return r;
    }
    case TrayMessage:
        // Like the icon itself, the tray takes no input while the window is
        // disabled (a modal dialog is open or @sync waits).
        if (!IsWindowEnabled(window)) return 0;
        if (LOWORD(lParam) == WM_LBUTTONDBLCLK) ShellDispatch(MsgQueryOpen, 0);
        else if (LOWORD(lParam) == WM_RBUTTONUP || LOWORD(lParam) == WM_CONTEXTMENU) ShowTrayMenu(window);
        return 0;
    }
    // A restarted taskbar has lost the notification-area icon.
    if (message == taskbarCreated && taskbarCreated != 0) UpdateTrayIcon(window, NIM_ADD);
    return DefWindowProcW(window, message, wParam, lParam);
}

int RegisterMainClass(HINSTANCE instance) {
    WNDCLASSW c{};
    c.style = 0;
    c.lpfnWndProc = MainWindowProc;
    c.hInstance = instance;
    c.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VELKOR));
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    c.lpszClassName = ClassName;
    return RegisterClassW(&c) != 0;
}

int CreateMainWindow(HINSTANCE instance) {
    win32::programInstance = instance;
    HWND window = CreateWindowW(ClassName, WindowTitle, WS_OVERLAPPED | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                instance, nullptr);
    if (!window) return 0;
    win32::mainWindow = window;
    win32::ownerWindow = window;
    DragAcceptFiles(window, TRUE);
    UpdateTrayIcon(window, NIM_ADD);
    // Always an icon, whatever show command the program was given.
    ShowWindow(window, SW_SHOWMINIMIZED);
    UpdateWindow(window);
    return 1;
}

} // namespace

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int /*show*/) {
    char utf8[win32::WideSize * 3];
    win32::Narrow(arguments, utf8, sizeof utf8);
    SetCommandLine(utf8);
    win32::programInstance = instance;
    // The shell's "open" may hand a document to its program through COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    if (!previous && !RegisterMainClass(instance)) return 0;
    if (!CreateMainWindow(instance)) return 0;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) win32::DispatchOne(m);
    // A script named on the command line that never ran is a failure for
    // whoever started the program (a shortcut, a batch file).
    if (runTally.commandLineFailed == 1) return 1;
    return int(m.wParam);
}
