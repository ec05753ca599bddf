// Private to the Win32 platform layer: paths that name a device rather
// than a file.
//
// Windows keeps device names in every directory: CON, PRN, AUX, NUL, COM1
// to COM9 and LPT1 to LPT9 (and their superscript-digit forms), CONIN$ and
// CONOUT$, in any case, with any extension and with blanks or dots after
// them ("com1.ini", "C:\dir\Nul.txt "), name the device; so do the paths
// of the device namespace (\\.\COM10, \\.\PhysicalDrive0, \\?\GLOBALROOT).
// A serial device read like a file waits for data that may never come, so
// where a file is meant (a script, a profile, the source of a copy or a
// move) such a path is refused, before anything opens it. The named pipes
// (\\.\pipe\NAME) are no devices here: they are read and written with the
// stop check like any pipe.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vk::win32 {

bool IsDevicePath(const wchar_t* path);
// The same for a UTF-8 path; one that does not convert is no device.
bool IsDevicePath(const char* utf8);

// True when the open handle is a serial (communications) device.
bool IsCommDevice(HANDLE h);
// Reads a serial device in slices of at most 50 ms (its time-outs set for
// the read, and put back after it), looking at the stop check between
// them: the bytes read, or -1 on an error or a stop. A device never ends.
intptr_t ReadCommDevice(HANDLE h, void* buffer, DWORD n);

} // namespace vk::win32
