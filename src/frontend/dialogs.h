// The dialogs a front end must provide.
//
// The portable dialog logic (dialogs/) decides what is asked and what the
// answer does to the variables; a front end only shows and answers. Every
// text here is UTF-8: the core converts the script's texts before the call
// and converts answers back. All boxes have the caption "VKS" and the main
// window as owner; all dialogs are modal except the message window.
//
// Implemented by the terminal front end (frontend/cli), the Windows
// program (frontend/win32) and the test fake (tests/support).
#pragma once

#include <cstddef>

namespace vk::frontend {

enum class BoxIcon { Information, Exclamation, Stop, Question };

// A message box with one OK button, or Yes and No for Question.
// Returns 1 for OK or Yes, 0 for No or a box that could not be shown.
int ShowBox(const char* text, BoxIcon icon);

// The input dialog (template 101): the prompt, an empty edit box, OK and
// Cancel. On OK, the typed text (at most size - 1 bytes) and 1; else 0.
int InputDialog(const char* prompt, char* answer, size_t size);

// The menu dialog (template 102): title and the captions in order. Returns
// the chosen index, or -1 when the user declined (終了, Esc, no dialog).
int MenuDialog(const char* title, const char* const* captions, int count);

// The modeless message window (template 103). Show opens it or replaces its
// caption and text; Destroy removes it when open.
void MessageWindowShow(const char* caption, const char* text);
void MessageWindowDestroy();

// The common open-file dialog. filter is a list of NUL-terminated
// description/pattern pairs ended by an empty text. On a choice, the full
// path (at most size - 1 bytes) and 1; on cancel 0, path unchanged.
int ChooseFile(const char* filter, const char* defaultExtension, char* path, size_t size);

// The about box (template 104) with its text (lines separated by "\n").
void AboutBox(const char* text);

} // namespace vk::frontend
