// velkor.exe: the entry point, the main window that always stays an icon,
// its system menu and notification-area icon, and the window procedure
// that hands the window's messages to the shell.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "archive/bridge.h"
#include "compiler/compiler.h"
#include "compiler/workarea.h"
#include "dialogs/dialogs.h"
#include "common/texts.h"
#include "frontend/bundle/bundle.h"
#include "frontend/window.h"
#include "frontend/win32/resource.h"
#include "frontend/win32/gui.h"
#include "interp/executor.h"
#include "platform/files.h"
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
// commands are offered here too, with 終了 after them; a double-click runs
// the script, a click brings the script's open box to the front. Unlike the
// icon, it serves in every state: during a run and a @sync wait its menu
// offers 停止 (the other commands are greyed until the run has ended).
constexpr UINT TrayIconId = 1;
constexpr UINT TrayMessage = WM_APP + 1;
UINT taskbarCreated;  // broadcast when the taskbar (re)starts

// The state the tray's tooltip shows; set again when it changes.
struct TrayState {
    uint16_t running;
    uint16_t waiting;
    uint32_t loads;
    bool operator==(const TrayState&) const = default;
};
TrayState trayShows{};

// The five commands; with greyByState those the state does not allow are
// greyed: 停止 while no run is active, the others while one is.
void AppendCommands(HMENU menu, bool greyByState) {
    for (UINT id : MenuOrder) {
        wchar_t caption[256];
        UINT flags = MF_STRING;
        if (greyByState && (id == CmdStop) != (running == 1)) flags |= MF_GRAYED;
        if (win32::LoadText(id, caption, 256) > 0) AppendMenuW(menu, flags, id, caption);
    }
}

void Append(wchar_t* text, size_t size, const wchar_t* more) {
    size_t n = wcslen(text);
    if (n + 1 < size) wcsncat(text, more, size - 1 - n);
}

// The tooltip: the window's title, then the script's file name and
// whether it runs, waits for a program or is idle.
void WriteTip(HWND window, wchar_t* tip, size_t size) {
    GetWindowTextW(window, tip, int(size));
    Append(tip, size, L"\n");
    wchar_t path[win32::WideSize];
    if (scriptComplete == 1 && workArea != nullptr && win32::Widen(workArea->scriptPath, path, win32::WideSize)) {
        const wchar_t* name = path;
        for (const wchar_t* p = path; *p; ++p)
            if (*p == L'\\' || *p == L'/') name = p + 1;
        Append(tip, size, name);
        Append(tip, size, L": ");
    }
    UINT state = running == 0 ? IDS_STATE_IDLE : waitingForSync == 1 ? IDS_STATE_WAITING : IDS_STATE_RUNNING;
    wchar_t text[64];
    if (win32::LoadText(state, text, 64) > 0) Append(tip, size, text);
}

void FillTrayData(NOTIFYICONDATAW& data, HWND window) {
    data = {};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = TrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = TrayMessage;
    data.hIcon = static_cast<HICON>(LoadImageW(win32::programInstance, MAKEINTRESOURCEW(IDI_VELKOR), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_DEFAULTCOLOR | LR_SHARED));
    WriteTip(window, data.szTip, ARRAYSIZE(data.szTip));
}

void UpdateTrayIcon(HWND window, DWORD action) {
    NOTIFYICONDATAW data;
    trayShows = {running, waitingForSync, runTally.loads};
    FillTrayData(data, window);
    Shell_NotifyIconW(action, &data);
}

void ShowTrayMenu(HWND window) {
    HMENU menu = CreatePopupMenu();
    AppendCommands(menu, true);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    wchar_t exit[64];
    if (win32::LoadText(IDS_EXIT, exit, 64) > 0) AppendMenuW(menu, MF_STRING, IDS_EXIT, exit);
    POINT at;
    GetCursorPos(&at);
    // Foreground first, so the menu closes when the user clicks elsewhere.
    SetForegroundWindow(window);
    UINT id = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window,
                                  nullptr));
    DestroyMenu(menu);
    PostMessageW(window, WM_NULL, 0, 0);  // lets the menu close properly next time
    // 終了 is the window's Close: deferred while a run is on the stack.
    if (id == IDS_EXIT) PostMessageW(window, WM_CLOSE, 0, 0);
    else if (id) PostMessageW(window, WM_SYSCOMMAND, id, 0);
}

// The box or dialog the script (or a command) has open: the topmost
// visible window the main window owns, the message window of @msg only
// when nothing else is open.
BOOL CALLBACK FindOpenBox(HWND w, LPARAM found) {
    if (!IsWindowVisible(w) || GetWindow(w, GW_OWNER) != win32::mainWindow) return TRUE;
    HWND& box = *reinterpret_cast<HWND*>(found);
    if (!box || box == win32::messageWindow) box = w;
    return box == win32::messageWindow;
}

void RaiseOpenBox() {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindOpenBox, reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    SetForegroundWindow(box);
    BringWindowToTop(box);
}

void OnTray(HWND window, UINT event) {
    switch (event) {
    case WM_LBUTTONUP:
        RaiseOpenBox();
        break;
    case WM_LBUTTONDBLCLK:
        // Like the icon's, only while the window takes input.
        if (IsWindowEnabled(window)) ShellDispatch(MsgQueryOpen, 0);
        break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
        ShowTrayMenu(window);
        break;
    }
}

// The stop check of the program (platform/files.h). A step that waits for
// a pipe (a script, a channel, a copy) or extracts an archive takes no
// messages meanwhile, so 停止 and a close would not reach the shell before
// the step ends. The check therefore takes out of the queue the posted
// messages that ask for them and handles them as the run loop would: a
// WM_CLOSE, a WM_SYSCOMMAND of 停止 or of the window's Close, and the
// requests for the menus that offer 停止 and 終了 (a click on the
// notification-area icon; a posted SC_KEYMENU or SC_MOUSEMENU for the
// system menu, while the keys and clicks on the icon itself are input,
// which waits for the step): the command chosen in a menu is posted and
// taken at the next look. A box of a step does the same, whose own loop
// takes the stop in the middle of the step. Other messages wait in the
// queue for the run loop,
// and only posted messages are looked at (PM_QS_POSTMESSAGE), so no
// message sent by another program reaches the window procedure here. The
// answer is the shell's own: a run stopped, or a close requested. The
// queue is looked at once per tick of the system's clock at most.
bool StopAsked() {
    HWND window = win32::mainWindow;
    static ULONGLONG lookedAt = 0;
    ULONGLONG now = GetTickCount64();
    if (window != nullptr && now != lookedAt) {
        lookedAt = now;
        constexpr UINT Posted = PM_QS_POSTMESSAGE;
        MSG m;
        while (PeekMessageW(&m, window, TrayMessage, TrayMessage, PM_REMOVE | Posted))
            OnTray(window, LOWORD(m.lParam));
        if (PeekMessageW(&m, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE | Posted)) {
            WPARAM command = m.wParam & 0xFFF0;
            if (m.wParam == CmdStop || command == SC_CLOSE || command == SC_KEYMENU || command == SC_MOUSEMENU) {
                PeekMessageW(&m, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE | Posted);
                win32::DispatchOne(m);
            }
        }
        if (PeekMessageW(&m, window, WM_CLOSE, WM_CLOSE, PM_REMOVE | Posted)) win32::DispatchOne(m);
    }
    return closePending == 1 || (inRunLoop == 1 && running == 0);
}

// WM_CREATE: the system menu's commands, the WorkArea, and the request to
// look at the command line. mainWindow is still null here, so the memory
// box has no owner.
void OnCreate(HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendCommands(menu, false);
    if (!CreateWorkArea()) {
        wchar_t text[256], caption[64];
        win32::Widen(Text(TextId::NoMemory), text, 256);
        win32::Widen(Text(TextId::BoxCaption), caption, 64);
        MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONSTOP);
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        LoadArchiveLibraries();  // the program's start loads them, as the icon appears
    }
    PostMessageW(window, UM_COMMANDLINE, 0, 0);
}

// The drop window: the main window is always an icon, and a taskbar
// button takes no drops, so while a drop-target script waits a small
// window beside it takes them, titled like the program, and hands them to
// the main window. Closing it is closing the program.
constexpr wchar_t DropClassName[] = L"VksDropWndClass";
HWND dropWindow = nullptr;

LRESULT CALLBACK DropWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DROPFILES:
        if (win32::mainWindow) PostMessageW(win32::mainWindow, WM_DROPFILES, wParam, lParam);
        else DragFinish(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_CLOSE:
        if (win32::mainWindow) PostMessageW(win32::mainWindow, WM_CLOSE, 0, 0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT r;
        GetClientRect(window, &r);
        wchar_t text[128];
        win32::Widen(Text(TextId::DropHere), text, 128);
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, old);
        EndPaint(window, &paint);
        return 0;
    }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Shows the drop window while a drop-target script is loaded, hides it
// otherwise; its title follows the main window's.
void ShowDropWindow() {
    bool wanted = win32::mainWindow && workArea != nullptr && workArea->waitScript == 1 && scriptComplete == 1;
    if (!wanted) {
        if (dropWindow && IsWindowVisible(dropWindow)) ShowWindow(dropWindow, SW_HIDE);
        return;
    }
    if (!dropWindow) {
        WNDCLASSW c{};
        c.lpfnWndProc = DropWindowProc;
        c.hInstance = win32::programInstance;
        c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        c.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        c.lpszClassName = DropClassName;
        RegisterClassW(&c);
        dropWindow = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_ACCEPTFILES, DropClassName, L"",
                                     WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                                     MulDiv(240, int(GetDpiForSystem()), 96), MulDiv(110, int(GetDpiForSystem()), 96),
                                     nullptr, nullptr, win32::programInstance, nullptr);
        if (!dropWindow) return;
        SendMessageW(dropWindow, WM_SETICON, ICON_SMALL,
                     reinterpret_cast<LPARAM>(LoadIconW(win32::programInstance, MAKEINTRESOURCEW(IDI_VELKOR))));
    }
    wchar_t title[256], shown[256];
    GetWindowTextW(win32::mainWindow, title, 256);
    GetWindowTextW(dropWindow, shown, 256);
    if (wcscmp(title, shown) != 0) SetWindowTextW(dropWindow, title);
    if (!IsWindowVisible(dropWindow)) {
        win32::CenterOnScreen(dropWindow);
        ShowWindow(dropWindow, SW_SHOWNOACTIVATE);
    }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        DefWindowProcW(window, message, wParam, lParam);
        return 0;  // creation goes on, even after a failed allocation
    case WM_DESTROY:
        if (dropWindow) DestroyWindow(dropWindow);
        dropWindow = nullptr;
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
        // Close (the taskbar's, the system menu's) is a close request even
        // while a step keeps the window disabled, where the system would
        // drop it: it ends the run and the program.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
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
        OnTray(window, LOWORD(lParam));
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

// The program's texts in English unless the user's Windows shows
// Japanese; VELKOR_LANG ("ja", "en") chooses either.
void ChooseLanguage() {
    language = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::Japanese : Language::English;
    wchar_t wide[64];
    DWORD n = GetEnvironmentVariableW(L"VELKOR_LANG", wide, 64);
    if (n > 0 && n < 64) {
        char name[256];
        win32::Narrow(wide, name, sizeof name);
        LanguageNamed(name, &language);
    }
    win32::resourceLanguage = language == Language::Japanese ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                                             : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

} // namespace

namespace vk::win32 {

LANGID resourceLanguage = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

int LoadText(UINT id, wchar_t* out, int size) {
    if (size <= 0) return 0;
    out[0] = 0;
    // A string table block holds 16 strings, each its length and its units.
    HRSRC block = FindResourceExW(programInstance, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1),  // RT_STRING
                                  resourceLanguage);
    const WORD* p = block ? static_cast<const WORD*>(LockResource(LoadResource(programInstance, block))) : nullptr;
    if (!p) return 0;
    for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
    int n = *p < size ? int(*p) : size - 1;
    wmemcpy(out, reinterpret_cast<const wchar_t*>(p + 1), size_t(n));
    out[n] = 0;
    return n;
}

const DLGTEMPLATE* DialogTemplate(int id) {
    HRSRC r = FindResourceExW(programInstance, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(id), resourceLanguage);  // RT_DIALOG
    return r ? static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(programInstance, r))) : nullptr;
}

void ShowRunState() {
    if (mainWindow && !(TrayState{running, waitingForSync, runTally.loads} == trayShows))
        UpdateTrayIcon(mainWindow, NIM_MODIFY);
    ShowDropWindow();
}

} // namespace vk::win32

// The archive libraries ask the program through this function whether to
// stop an extraction (plugins/common/host.h).
extern "C" __declspec(dllexport) int VelkorStopRequested() { return vk::platform::StopRequested() ? 1 : 0; }

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int /*show*/) {
    char utf8[win32::WideSize * 3];
    win32::Narrow(arguments, utf8, sizeof utf8);
    // A bundle runs the script inside it, its words the argument.
    bundle::Own own = bundle::OpenOwnBundle();
    if (own.found == bundle::Found::Damaged) {
        std::string text = own.path + ": the bundle is damaged: " + own.problem;
        wchar_t wide[win32::WideSize];
        if (win32::Widen(text.c_str(), wide, win32::WideSize)) MessageBoxW(nullptr, wide, L"VKS", MB_ICONSTOP | MB_OK);
        return 2;
    }
    SetCommandLine(own.found == bundle::Found::Bundle ? bundle::BundleCommandLine(own.path, utf8).c_str() : utf8);
    win32::programInstance = instance;
    ChooseLanguage();
    scriptErrorHook = win32::NoteScriptError;
    platform::SetStopCheck(StopAsked);
    // The shell's "open" may hand a document to its program through COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    if (!previous && !RegisterMainClass(instance)) return 0;
    if (!CreateMainWindow(instance)) return 0;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        win32::DispatchOne(m);
        win32::ShowRunState();
    }
    // A script named on the command line that never ran is a failure for
    // whoever started the program (a shortcut, a batch file).
    if (runTally.commandLineFailed == 1) return 1;
    return int(m.wParam);
}
