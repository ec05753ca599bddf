// The program's dialogs on Windows: message boxes, the templates 101 to 104
// of the resources, and the common open-file dialog. Each dialog procedure
// centres its dialog when it opens; texts cross here as UTF-8.
#include "frontend/dialogs.h"

#include <windows.h>

#include <commdlg.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "dialogs/dialogs.h"
#include "common/texts.h"
#include "frontend/win32/resource.h"
#include "frontend/win32/gui.h"
#include "platform/win32/wide.h"

namespace vk::win32 {

void CenterOnScreen(HWND dialog) {
    RECT r, d;
    GetWindowRect(dialog, &r);
    GetWindowRect(GetDesktopWindow(), &d);
    auto rect = [](const RECT& x) {
        return DialogRect{int16_t(x.left), int16_t(x.top), int16_t(x.right), int16_t(x.bottom)};
    };
    DialogRect c = CenterDialog(rect(r), rect(d));
    MoveWindow(dialog, c.left, c.top, c.right - c.left, c.bottom - c.top, TRUE);
}

} // namespace vk::win32

namespace vk::frontend {

namespace {

// The templates ask for the font "system", which holds the Japanese
// characters only on a Japanese Windows. Elsewhere the dialog's controls
// take the font of the system's message boxes at the same height, which
// the system completes with Japanese glyphs; the dialog's size and layout
// stay those of the template.
HFONT JapaneseCapableFont(HWND dialog) {
    static HFONT font;  // made once, lives as long as the program
    if (!font) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
        LOGFONTW templateFont{};
        HFONT current = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
        if (current) GetObjectW(current, sizeof templateFont, &templateFont);
        if (templateFont.lfHeight != 0) metrics.lfMessageFont.lfHeight = templateFont.lfHeight;
        font = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    return font;
}

BOOL CALLBACK SetControlFont(HWND control, LPARAM font) {
    SendMessageW(control, WM_SETFONT, WPARAM(font), TRUE);
    return TRUE;
}

void ShowJapaneseText(HWND dialog) {
    if (GetACP() == 932) return;
    if (HFONT font = JapaneseCapableFont(dialog))
        EnumChildWindows(dialog, SetControlFont, reinterpret_cast<LPARAM>(font));
}

// What the next box adds under its message for a script's error (UTF-8).
char scriptErrorDetail[win32::WideSize];

// The text of line (from 1) of the script loaded last, as the loader read
// it, in UTF-8, at most MaxDetailCharacters characters; empty when it read
// no such line.
constexpr int MaxDetailCharacters = 80;

void ShownLineText(int line, char* utf8, size_t size) {
    utf8[0] = '\0';
    if (workArea == nullptr) return;
    LineBytes bytes = LineText(*workArea, line);
    if (bytes.length == 0) return;
    char text[LineRoom];
    CopyPrefix(text, bytes.text, bytes.length < sizeof text ? bytes.length : sizeof text - 1);
    char whole[4 * TextSize];
    ToUtf8(text, whole, sizeof whole);
    // Cut after 80 characters, never inside one.
    size_t at = 0;
    for (int characters = 0; whole[at] != '\0' && characters < MaxDetailCharacters; ++characters)
        for (++at; (uint8_t(whole[at]) & 0xC0) == 0x80; ++at) {
        }
    snprintf(utf8, size, "%.*s%s", int(at), whole, whole[at] != '\0' ? "..." : "");
}

// Windows that the system places itself (message boxes, the common
// open-file dialog) are placed by us once they exist: a CBT hook, set for
// the one call that opens the window, moves it when it is first activated.
HHOOK placeHook;
void (*placeWindow)(HWND);

LRESULT CALLBACK PlaceOnActivate(int code, WPARAM wParam, LPARAM lParam) {
    HWND w = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_ACTIVATE && placeHook && GetWindow(w, GW_OWNER) == win32::mainWindow) {
        UnhookWindowsHookEx(placeHook);
        placeHook = nullptr;
        placeWindow(w);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct PlaceNextWindow {
    explicit PlaceNextWindow(void (*place)(HWND)) {
        placeWindow = place;
        if (win32::mainWindow)
            placeHook = SetWindowsHookExW(WH_CBT, PlaceOnActivate, nullptr, GetCurrentThreadId());
    }
    ~PlaceNextWindow() {
        if (placeHook) UnhookWindowsHookEx(placeHook);
        placeHook = nullptr;
    }
};

// A box or dialog never hides the message window of @msg: one that would overlap it
// goes below it, else beside it (right, then left), else above it, wherever
// it fits on the screen; where none fits it stays where the system put it.
void KeepMessageWindowInSight(HWND box) {
    HWND message = win32::messageWindow;
    RECT b, m, overlap, screen;
    if (!message || !IsWindowVisible(message) || !GetWindowRect(box, &b) || !GetWindowRect(message, &m) ||
        !IntersectRect(&overlap, &b, &m))
        return;
    GetWindowRect(GetDesktopWindow(), &screen);
    const LONG gap = 4, width = b.right - b.left, height = b.bottom - b.top;
    const POINT places[] = {
        {b.left, m.bottom + gap},
        {m.right + gap, b.top},
        {m.left - gap - width, b.top},
        {b.left, m.top - gap - height},
    };
    for (const POINT& p : places) {
        if (p.x < screen.left || p.y < screen.top || p.x + width > screen.right || p.y + height > screen.bottom)
            continue;
        SetWindowPos(box, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    // A screen too small for any of them: the place, pushed onto the
    // screen, that leaves the most of the message window in sight.
    auto covered = [&](LONG x, LONG y) {
        RECT at{x, y, x + width, y + height}, o;
        return IntersectRect(&o, &at, &m) ? (o.right - o.left) * (o.bottom - o.top) : 0;
    };
    LONG bestX = b.left, bestY = b.top, least = covered(b.left, b.top);
    for (const POINT& p : places) {
        LONG x = std::clamp(p.x, screen.left, std::max(screen.left, screen.right - width));
        LONG y = std::clamp(p.y, screen.top, std::max(screen.top, screen.bottom - height));
        if (LONG c = covered(x, y); c < least) least = c, bestX = x, bestY = y;
    }
    if (bestX != b.left || bestY != b.top)
        SetWindowPos(box, nullptr, bestX, bestY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The open-file dialog is centred like the program's own dialogs once
// the system has laid it out (the hook's dialog is a child of it), and
// kept off the message window.
UINT_PTR CALLBACK CentreOpenDialog(HWND child, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INITDONE) {
        win32::CenterOnScreen(GetParent(child));
        KeepMessageWindowInSight(GetParent(child));
    }
    return 0;
}

struct InputRequest {
    const char* prompt;
    char* answer;
    size_t size;
};
InputRequest* inputRequest;  // the open input dialog's request (one at a time)

struct MenuRequest {
    const char* title;
    const char* const* captions;
    int count;
    int chosen;
};
MenuRequest* menuRequest;

void SetItemText(HWND dialog, int id, const char* utf8) {
    wchar_t w[win32::WideSize];
    win32::Widen(utf8, w, win32::WideSize);
    SetDlgItemTextW(dialog, id, w);
}

void SetCaption(HWND window, const char* utf8) {
    wchar_t w[win32::WideSize];
    win32::Widen(utf8, w, win32::WideSize);
    SetWindowTextW(window, w);
}

INT_PTR CALLBACK InputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        inputRequest = reinterpret_cast<InputRequest*>(lParam);
        win32::CenterOnScreen(dialog);
        KeepMessageWindowInSight(dialog);
        ShowJapaneseText(dialog);
        SetFocus(GetDlgItem(dialog, IDC_INPUT_EDIT));
        SetItemText(dialog, IDC_INPUT_PROMPT, inputRequest->prompt);
        return FALSE;  // the focus is set
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            wchar_t w[256];
            w[0] = 0;
            GetDlgItemTextW(dialog, IDC_INPUT_EDIT, w, 255);  // at most 254 characters
            win32::Narrow(w, inputRequest->answer, inputRequest->size);
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 2);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK MenuDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        menuRequest = reinterpret_cast<MenuRequest*>(lParam);
        win32::CenterOnScreen(dialog);
        KeepMessageWindowInSight(dialog);
        ShowJapaneseText(dialog);
        HWND list = GetDlgItem(dialog, IDC_MENU_LIST);
        SetFocus(list);
        SetCaption(dialog, menuRequest->title);
        for (int i = 0; i < menuRequest->count; ++i) {
            wchar_t w[win32::WideSize];
            win32::Widen(menuRequest->captions[i], w, win32::WideSize);
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w));
        }
        return FALSE;  // the focus is set; nothing is selected
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            LRESULT sel = SendDlgItemMessageW(dialog, IDC_MENU_LIST, LB_GETCURSEL, 0, 0);
            if (sel == LB_ERR) return FALSE;  // nothing chosen: the dialog stays
            menuRequest->chosen = int(sel);
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDCANCEL:
            menuRequest->chosen = -1;
            EndDialog(dialog, 2);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// The caption and text the message window shows when it opens.
const char* messageCaption;
const char* messageBody;

// The static text of the message window: its one control, id -1.
HWND MessageStatic(HWND dialog) {
    HWND s = GetDlgItem(dialog, 0xFFFF);
    return s ? s : GetWindow(dialog, GW_CHILD);
}

void SetMessageWindowTexts(HWND dialog, const char* caption, const char* text) {
    SetCaption(dialog, caption);
    wchar_t w[win32::WideSize];
    win32::Widen(text, w, win32::WideSize);
    SetWindowTextW(MessageStatic(dialog), w);
}

// No button and no command: Esc and Close do nothing, only the script
// removes the window.
INT_PTR CALLBACK MessageWindowProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        win32::CenterOnScreen(dialog);
        ShowJapaneseText(dialog);
        SetMessageWindowTexts(dialog, messageCaption, messageBody);
    }
    return FALSE;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        win32::CenterOnScreen(dialog);
        ShowJapaneseText(dialog);
        SetItemText(dialog, IDC_ABOUT_TEXT, reinterpret_cast<const char*>(lParam));
        return TRUE;  // the focus goes to OK
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// A modal dialog of the program, in the language of its texts, owned by
// the main window; -1 when it cannot be shown.
INT_PTR ShowDialog(int id, DLGPROC procedure, LPARAM parameter) {
    const DLGTEMPLATE* form = win32::DialogTemplate(id);
    if (!form) return -1;
    return DialogBoxIndirectParamW(win32::programInstance, form, win32::mainWindow, procedure, parameter);
}

} // namespace

int ShowBox(const char* text, BoxIcon icon) {
    wchar_t w[win32::WideSize];
    win32::Widen(text, w, win32::WideSize);
    // The script's error: under the message, on a line of its own, the
    // file and the line's text.
    if (scriptErrorDetail[0] != '\0') {
        wchar_t detail[win32::WideSize];
        size_t n = wcslen(w);
        if (win32::Widen(scriptErrorDetail, detail, win32::WideSize) && n + 1 + wcslen(detail) < win32::WideSize) {
            w[n] = L'\n';
            wcscpy(w + n + 1, detail);
        }
        scriptErrorDetail[0] = '\0';
    }
    UINT style = icon == BoxIcon::Question      ? MB_YESNO | MB_ICONQUESTION
                 : icon == BoxIcon::Exclamation ? MB_OK | MB_ICONEXCLAMATION
                 : icon == BoxIcon::Stop        ? MB_OK | MB_ICONSTOP
                                                : MB_OK | MB_ICONINFORMATION;
    PlaceNextWindow place(KeepMessageWindowInSight);
    wchar_t caption[64];
    win32::Widen(Text(TextId::BoxCaption), caption, 64);
    int r = MessageBoxW(win32::mainWindow, w, caption, style);
    return r == IDOK || r == IDYES ? 1 : 0;
}

int InputDialog(const char* prompt, char* answer, size_t size) {
    if (size == 0) return 0;
    InputRequest request{prompt, answer, size};
    INT_PTR r = ShowDialog(IDD_INPUT, InputDialogProc, reinterpret_cast<LPARAM>(&request));
    inputRequest = nullptr;
    return r == 1 ? 1 : 0;
}

int MenuDialog(const char* title, const char* const* captions, int count) {
    MenuRequest request{title, captions, count, 0};
    INT_PTR r = ShowDialog(IDD_MENU, MenuDialogProc, reinterpret_cast<LPARAM>(&request));
    menuRequest = nullptr;
    return r == 1 ? request.chosen : -1;
}

void MessageWindowShow(const char* caption, const char* text) {
    if (win32::messageWindow) {
        // Neither moved nor brought to the front: only its texts change.
        SetMessageWindowTexts(win32::messageWindow, caption, text);
        return;
    }
    messageCaption = caption;
    messageBody = text;
    const DLGTEMPLATE* form = win32::DialogTemplate(IDD_MESSAGE);
    win32::messageWindow =
        form ? CreateDialogIndirectParamW(win32::programInstance, form, win32::mainWindow, MessageWindowProc, 0)
             : nullptr;
}

void MessageWindowDestroy() {
    if (!win32::messageWindow) return;
    DestroyWindow(win32::messageWindow);
    win32::messageWindow = nullptr;
}

int ChooseFile(const char* filter, const char* defaultExtension, char* path, size_t size) {
    // The filter's NUL-separated pairs, ended by an empty text.
    wchar_t wideFilter[win32::WideSize];
    int used = 0;
    for (const char* p = filter; *p; p += strlen(p) + 1) {
        int n = MultiByteToWideChar(CP_UTF8, 0, p, -1, wideFilter + used, win32::WideSize - 1 - used);
        if (n <= 0) return 0;
        used += n;
    }
    wideFilter[used] = 0;
    wchar_t ext[64];
    wchar_t file[300] = {0};
    wchar_t title[300] = {0};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = win32::mainWindow;
    ofn.lpstrFilter = wideFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 300;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 300;
    wchar_t dialogTitle[64];
    win32::Widen(Text(TextId::OpenFileTitle), dialogTitle, 64);
    ofn.lpstrTitle = dialogTitle;
    // No read-only box; a new name is accepted once the user confirms. The
    // current directory follows the user's choice. The hook only centres
    // the dialog (the explorer style is what the system shows without one).
    ofn.Flags = OFN_HIDEREADONLY | OFN_CREATEPROMPT | OFN_EXPLORER | OFN_ENABLEHOOK;
    ofn.lpfnHook = CentreOpenDialog;
    ofn.lpstrDefExt = win32::WidenOrNull(defaultExtension, ext, 64);
    if (!GetOpenFileNameW(&ofn)) return 0;
    char chosen[sizeof file * 3];
    if (!win32::NarrowPath(file, chosen, sizeof chosen)) return 0;
    if (strlen(chosen) >= size) return 0;  // a path cut short would name another file
    strcpy(path, chosen);
    return 1;
}

void AboutBox(const char* text) {
    ShowDialog(IDD_ABOUT, AboutDialogProc, reinterpret_cast<LPARAM>(text));
}

} // namespace vk::frontend

namespace vk::win32 {

void NoteScriptError(const char* path, int16_t line, const char* /*message*/) {
    using frontend::scriptErrorDetail;
    scriptErrorDetail[0] = '\0';
    if (path == nullptr || path[0] == '\0') return;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    char text[4 * TextSize];
    frontend::ShownLineText(line, text, sizeof text);
    snprintf(scriptErrorDetail, sizeof scriptErrorDetail, "%s%s%s", name, text[0] ? ": " : "", text);
}

} // namespace vk::win32
