// Device names and device handles.
#include "platform/win32/devices.h"

#include <cwchar>

#include "platform/files.h"
#include "platform/win32/wide.h"

namespace vk::win32 {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The reserved name at the start of name: its length, or 0.
size_t ReservedLength(const wchar_t* name) {
    static const wchar_t* const plain[] = {L"CONIN$", L"CONOUT$", L"CON", L"PRN", L"AUX", L"NUL"};
    for (const wchar_t* r : plain) {
        size_t n = wcslen(r);
        if (_wcsnicmp(name, r, n) == 0) return n;
    }
    if (_wcsnicmp(name, L"COM", 3) == 0 || _wcsnicmp(name, L"LPT", 3) == 0) {
        wchar_t digit = name[3];
        // 1 to 9, and the superscripts one, two and three.
        if ((digit >= L'1' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3) return 4;
    }
    return 0;
}

} // namespace

bool IsDevicePath(const wchar_t* path) {
    if (!path || !*path) return false;
    // The device namespace: \\.\ or \\?\ followed by anything but a drive
    // ("X:"), a share (UNC\) or a pipe.
    if (IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == L'.' || path[2] == L'?') &&
        IsSeparator(path[3])) {
        const wchar_t* rest = path + 4;
        bool drive = IsAsciiLetter(rest[0]) && rest[1] == L':';
        bool share = _wcsnicmp(rest, L"UNC", 3) == 0 && IsSeparator(rest[3]);
        bool pipe = _wcsnicmp(rest, L"pipe", 4) == 0 && IsSeparator(rest[4]);
        if (!drive && !share && !pipe) return true;
        if (pipe) return false;
    }
    // The last component: a reserved name, then nothing, or an extension,
    // blanks or dots, or a colon (COM1:).
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
        if (IsSeparator(*p) || (*p == L':' && p == path + 1)) name = p + 1;
    size_t n = ReservedLength(name);
    if (n == 0) return false;
    wchar_t next = name[n];
    return next == 0 || next == L'.' || next == L' ' || next == L':';
}

bool IsDevicePath(const char* utf8) {
    wchar_t w[WideSize];
    return Widen(utf8, w, WideSize) && IsDevicePath(w);
}

bool IsCommDevice(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_CHAR) return false;
    COMMTIMEOUTS timeouts;
    return GetCommTimeouts(h, &timeouts) != 0;
}

intptr_t ReadCommDevice(HANDLE h, void* buffer, DWORD n) {
    COMMTIMEOUTS saved;
    if (!GetCommTimeouts(h, &saved)) return -1;
    COMMTIMEOUTS slice = saved;
    slice.ReadIntervalTimeout = MAXDWORD;
    slice.ReadTotalTimeoutMultiplier = MAXDWORD;
    slice.ReadTotalTimeoutConstant = 50;
    if (!SetCommTimeouts(h, &slice)) return -1;
    intptr_t result = -1;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(h, buffer, n, &got, nullptr)) break;
        if (got > 0) {
            result = intptr_t(got);
            break;
        }
        if (platform::StopRequested()) break;
    }
    SetCommTimeouts(h, &saved);
    return result;
}

} // namespace vk::win32

namespace vk::platform {

bool IsDeviceName(const char* path) { return win32::IsDevicePath(path); }
bool IsDevice(const char* path) { return win32::IsDevicePath(path); }

} // namespace vk::platform
