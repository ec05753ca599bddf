// Launching with the shell's "open" verb (a batch file through cmd.exe),
// waiting on the process handle, and the other top-level windows of the
// desktop. A bare name is looked up among the system's programs here, so
// that the shell never takes one from the current directory.
#include "platform/programs.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace vk::platform {
namespace {

// What LaunchProgram returns when the launch succeeded without a process to
// wait for (a document handed to a program that was running already). It is
// no handle, so nothing waits on it or closes it.
constexpr ProcessHandle NothingToWaitFor = -2;

HANDLE AsHandle(ProcessHandle p) { return reinterpret_cast<HANDLE>(p); }
bool IsProcess(ProcessHandle p) { return p != 0 && p != NothingToWaitFor; }

constexpr DWORD PathRoom = win32::WideSize;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsFile(const wchar_t* path) {
    DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The text after the last dot of the name, dot included, or null.
const wchar_t* Extension(const wchar_t* name) {
    const wchar_t* dot = nullptr;
    for (const wchar_t* p = name; *p; ++p) {
        if (*p == L'.') dot = p;
        else if (IsSeparator(*p)) dot = nullptr;
    }
    return dot;
}

// dir + "\\" + name + ext, when it names a file.
bool FileIn(const wchar_t* dir, size_t dirLength, const wchar_t* name, const wchar_t* ext,
            size_t extLength, wchar_t* out) {
    size_t nameLength = wcslen(name);
    if (dirLength == 0 || dirLength + 1 + nameLength + extLength + 1 > PathRoom) return false;
    wmemcpy(out, dir, dirLength);
    size_t n = dirLength;
    if (!IsSeparator(out[n - 1])) out[n++] = L'\\';
    wmemcpy(out + n, name, nameLength);
    wmemcpy(out + n + nameLength, ext, extLength);
    out[n + nameLength + extLength] = 0;
    return IsFile(out);
}

// The program's path registered under App Paths for name (with its
// extension), by the user or for the machine.
bool FromAppPaths(const wchar_t* name, wchar_t* out) {
    wchar_t key[PathRoom];
    if (_snwprintf(key, PathRoom, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\%ls", name) < 0)
        return false;
    key[PathRoom - 1] = 0;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        wchar_t value[PathRoom];
        DWORD size = sizeof value - sizeof(wchar_t);
        // A REG_EXPAND_SZ value comes expanded, as REG_SZ.
        if (RegGetValueW(root, key, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) continue;
        // The path may be quoted.
        wchar_t* p = value;
        size_t n = wcslen(p);
        if (n >= 2 && p[0] == L'"' && p[n - 1] == L'"') {
            p[n - 1] = 0;
            ++p;
        }
        // Only a full path: a relative one would be taken from the current directory.
        bool full = (p[0] && p[1] == L':' && IsSeparator(p[2])) || (IsSeparator(p[0]) && IsSeparator(p[1]));
        if (full && IsFile(p) && wcslen(p) < PathRoom) {
            wcscpy(out, p);
            return true;
        }
    }
    return false;
}

// A bare name is the system's program: registered under App Paths, in the
// system directory, in the Windows directory, or in a directory of PATH,
// in that order, with the extensions of PATHEXT when it has none of its
// own. Never the current directory or the directory of the launch, nor a
// relative entry of PATH, which would be taken from the current directory.
bool FindSystemProgram(const wchar_t* name, wchar_t* out) {
    static const wchar_t* const DefaultExtensions = L".COM;.EXE;.BAT;.CMD";
    wchar_t extensions[512];
    DWORD got = GetEnvironmentVariableW(L"PATHEXT", extensions, 512);
    if (got == 0 || got >= 512) wcscpy(extensions, DefaultExtensions);
    const bool hasExtension = Extension(name) != nullptr;

    // Each candidate name: the name itself when it has an extension, else
    // the name with each extension of PATHEXT.
    auto eachName = [&](auto&& tryName) {
        if (hasExtension) return tryName(L"", size_t(0));
        for (const wchar_t* e = extensions; *e;) {
            const wchar_t* end = wcschr(e, L';');
            size_t n = end ? size_t(end - e) : wcslen(e);
            if (n > 0 && n < 16 && e[0] == L'.' && tryName(e, n)) return true;
            if (!end) break;
            e = end + 1;
        }
        return false;
    };
    bool found = eachName([&](const wchar_t* ext, size_t extLength) {
        wchar_t full[PathRoom];
        size_t n = wcslen(name);
        if (n + extLength + 1 > PathRoom) return false;
        wmemcpy(full, name, n);
        wmemcpy(full + n, ext, extLength);
        full[n + extLength] = 0;
        return FromAppPaths(full, out);
    });
    if (found) return true;

    wchar_t dir[MAX_PATH + 1];
    for (UINT (*where)(LPWSTR, UINT) : {GetSystemDirectoryW, GetWindowsDirectoryW}) {
        UINT n = where(dir, MAX_PATH + 1);
        if (n == 0 || n > MAX_PATH) continue;
        if (eachName([&](const wchar_t* ext, size_t extLength) { return FileIn(dir, n, name, ext, extLength, out); }))
            return true;
    }

    static wchar_t path[32768];  // the longest environment variable
    got = GetEnvironmentVariableW(L"PATH", path, 32768);
    if (got == 0 || got >= 32768) return false;
    for (wchar_t* entry = path; *entry;) {
        wchar_t* end = wcschr(entry, L';');
        if (end) *end = 0;
        // Quotes around an entry are allowed and removed.
        size_t n = wcslen(entry);
        if (n >= 2 && entry[0] == L'"' && entry[n - 1] == L'"') {
            entry[n - 1] = 0;
            ++entry;
            n -= 2;
        }
        bool full = (n >= 3 && entry[1] == L':' && IsSeparator(entry[2])) ||
                    (n >= 2 && IsSeparator(entry[0]) && IsSeparator(entry[1]));
        if (full && eachName([&](const wchar_t* ext, size_t extLength) {
                return FileIn(entry, n, name, ext, extLength, out);
            }))
            return true;
        if (!end) break;
        entry = end + 1;
    }
    return false;
}

bool IsBatchFile(const wchar_t* path) {
    const wchar_t* ext = Extension(path);
    return ext && (_wcsicmp(ext, L".bat") == 0 || _wcsicmp(ext, L".cmd") == 0);
}

// cmd.exe reads a batch file's command line itself, and acts on & | < > ^
// ( ) and %NAME% in it wherever they stand outside double quotes; no
// escape holds for % in all cases, inside quotes or out, and some builds
// of cmd.exe look for variables again in a variable's value. So a
// parameter that holds anything but letters, digits and the characters
// that cmd.exe takes as they are goes in double quotes; one that holds a
// %, or a line break (which would end the command), is refused: the batch
// file never starts. The quotes of the parameter text are gone after the
// split, so no parameter holds one that could end its quotes early;
// backslashes at the end of a quoted one are doubled, so that a program
// that gets the parameter from the batch file does not read them as
// escaping the closing quote. Delayed expansion (!NAME!) is off.
bool AppendBatchParameter(const std::wstring& arg, std::wstring& line) {
    bool quote = arg.empty();
    for (wchar_t c : arg) {
        if (c == L'%' || c == L'\r' || c == L'\n') return false;
        bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                     wcschr(L"#$*+-./:?@\\_", c) != nullptr;
        if (!plain) quote = true;
    }
    line += L' ';
    if (!quote) {
        line += arg;
        return true;
    }
    line += L'"';
    line += arg;
    line.append(arg.size() - (arg.find_last_not_of(L'\\') + 1), L'\\');
    line += L'"';
    return true;
}

// Splits the parameter text at blanks outside double quotes; the quotes
// are removed, and "" stands for an empty argument (as on POSIX systems).
std::vector<std::wstring> SplitParameters(const wchar_t* text) {
    std::vector<std::wstring> args;
    std::wstring current;
    bool inQuotes = false, pending = false;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p == L'"') {
            inQuotes = !inQuotes;
            pending = true;
        } else if (!inQuotes && (*p == L' ' || *p == L'\t')) {
            if (pending) args.push_back(current);
            current.clear();
            pending = false;
        } else {
            current += *p;
            pending = true;
        }
    }
    if (pending) args.push_back(current);
    return args;
}

// A batch file runs through the system's cmd.exe (by its full path), with
// the command line made safe above.
ProcessHandle LaunchBatch(const wchar_t* batch, const wchar_t* parameters, const wchar_t* directory) {
    wchar_t cmd[MAX_PATH + 16];
    UINT n = GetSystemDirectoryW(cmd, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return 0;
    wcscpy(cmd + n, L"\\cmd.exe");
    // A file name holds no double quote; a % in it would be read as well.
    if (wcschr(batch, L'"') || wcschr(batch, L'%')) return 0;
    std::wstring line = L"cmd.exe /e:on /v:off /d /c \"\"";
    line += batch;
    line += L'"';
    for (const std::wstring& arg : SplitParameters(parameters ? parameters : L""))
        if (!AppendBatchParameter(arg, line)) return 0;
    line += L'"';
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(cmd, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup, &info))
        return 0;
    CloseHandle(info.hThread);
    return reinterpret_cast<ProcessHandle>(info.hProcess);
}

} // namespace

ProcessHandle LaunchProgram(const char* file, const char* parameters, const char* directory,
                            bool* waitable) {
    *waitable = false;
    wchar_t wf[win32::WideSize], wp[win32::WideSize], wd[win32::WideSize];
    if (!win32::Widen(file, wf, win32::WideSize) || !*wf) return 0;
    // A bare name (no directory, no drive) is the system's program and
    // nothing else, so a file of that name in the current directory, or
    // in DIRECTORY, never runs by surprise; a name with a directory
    // (".\\name.exe" for one here) is taken from the current directory.
    wchar_t target[PathRoom];
    bool bare = true;
    for (const wchar_t* p = wf; *p; ++p)
        if (IsSeparator(*p) || *p == L':') bare = false;
    if (bare) {
        if (!FindSystemProgram(wf, target)) return 0;
    } else {
        DWORD n = GetFullPathNameW(wf, PathRoom, target, nullptr);
        if (n == 0 || n >= PathRoom) return 0;
    }
    const wchar_t* params = win32::WidenOrNull(parameters, wp, win32::WideSize);
    const wchar_t* dir = win32::WidenOrNull(directory, wd, win32::WideSize);
    if ((parameters && *parameters && !params) || (directory && *directory && !dir)) return 0;
    if (IsBatchFile(target)) {
        if (!IsFile(target)) return 0;
        ProcessHandle batch = LaunchBatch(target, params, dir);
        *waitable = batch != 0;
        return batch;
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No system error box: the caller reports a failed launch itself.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = win32::ownerWindow;
    info.lpVerb = L"open";
    info.lpFile = target;
    info.lpParameters = params;
    info.lpDirectory = dir;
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
