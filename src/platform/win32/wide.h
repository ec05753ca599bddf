// Private to the Win32 platform layer: UTF-8 <-> UTF-16 at the edge of
// every wide-character call, and the few handles the layer shares.
//
// Buffers are fixed and on the caller's stack: the texts that pass here are
// paths and captions of at most a few hundred characters. A text that does
// not fit its buffer fails the conversion (paths) or is cut at a character
// boundary (captions and answers), never overrun.
#pragma once

#include <windows.h>

#include <cstddef>

namespace vk::win32 {

constexpr int WideSize = 1024;  // wchar_t buffer for one path or text

// UTF-8 -> UTF-16, NUL-terminated. False when it does not fit.
bool Widen(const char* utf8, wchar_t* out, int size);
// UTF-16 -> UTF-8, cut at a character boundary to at most size - 1 bytes.
// Returns the length.
size_t Narrow(const wchar_t* wide, char* out, size_t size);
// UTF-16 -> UTF-8 for a path: false (and an empty buffer) when the whole
// text does not fit, since a path cut short would name another file.
bool NarrowPath(const wchar_t* wide, char* out, size_t size);
// As Widen, but null when utf8 is null or empty (an absent criterion).
const wchar_t* WidenOrNull(const char* utf8, wchar_t* out, int size);

// The window that owns launched programs' error reports and message boxes;
// null in the console program. Set by the GUI program once its main window
// exists.
extern HWND ownerWindow;
// The program's instance (resources, dialogs).
extern HINSTANCE programInstance;
// The modeless message window, or null; the message loops let it take its
// keyboard messages (IsDialogMessage).
extern HWND messageWindow;

} // namespace vk::win32
