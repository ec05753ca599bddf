// Private to the Windows program (velkor.exe): what its window procedure,
// its dialogs and its message loops share.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vk::win32 {

// The main window, once CreateWindow has returned; null before and after.
extern HWND mainWindow;

// Hands one retrieved message to the modeless message window's keyboard
// handling or to its window's procedure (translating keys first).
void DispatchOne(MSG& m);

// The looks the run loop's pump has made, for the benchmark of its cost.
extern unsigned long long lookCount;

// Brings the notification-area icon's tooltip up to date when the run's
// state (running, waiting, the loaded script) changed since it was set;
// called after each message the program's loops dispatch.
void ShowRunState();

// The script error hook of the program (dialogs/dialogs.h): the next box,
// the error's, shows under its message the script's file name and the
// failing line's text.
void NoteScriptError(const char* path, int16_t line, const char* message);

// The language of the resources the program shows (the table of texts'
// language, chosen at start): its dialog templates and strings.
extern LANGID resourceLanguage;
// String resource id in that language; its length (0 when there is none).
int LoadText(UINT id, wchar_t* out, int size);
// Dialog template id in that language, or null.
const DLGTEMPLATE* DialogTemplate(int id);

// Moves a dialog to the middle of the screen, its size kept, and repaints it.
void CenterOnScreen(HWND dialog);

} // namespace vk::win32
