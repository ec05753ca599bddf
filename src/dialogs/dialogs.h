// The dialog logic of the script's dialog commands.
//
// The handlers of @msgok, @msgyesno, @input, @msg, @msgclose, @menu and
// @fileselect (interp/handlers.h) decide what is asked and what the answer
// does to the variables; the front end's frontend::* calls only show and
// answer. Script texts are converted to UTF-8 on the way out and answers
// back into the script's encoding on the way in.
//
// The message window of @msg is modeless: it opens at the first @msg,
// only changes its text (and its caption, which follows the main window's
// title) at later ones, survives every later dialog, and is destroyed by
// @msgclose or at the end of the run (EndRun calls CloseMessageWindow).
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/workarea.h"
#include "frontend/dialogs.h"

namespace vk {

extern uint16_t messageWindow;         // 1 while the message window is open
extern char messageText[TextSize];     // what it shows (script's bytes)

// Opens the message window with text (script's bytes), or replaces its
// text and refreshes its caption when it is open already.
void ShowMessageWindow(const char* text);
// Destroys the message window when it is open; otherwise does nothing.
void CloseMessageWindow();

// The input dialog: on OK, @varN := the answer (at most 254 bytes of the
// script's encoding, cut at a character boundary), then @var0 := "ok";
// otherwise @var0 := "cancel" and @varN keeps its value.
void AskInput(const char* prompt, int n);
// What the input dialog keeps of a typed UTF-8 answer, back in UTF-8 (for
// a front end that echoes the answer); returns its length.
size_t InputAnswerAsKept(const char* typed, char* out, size_t size);

// The menu dialog over the items a @menu step collected: the index of the
// chosen item, or -1 when the user declined; writes "ok" or "cancel" to @var0.
int AskMenu(const char* title);

// The open-file dialog of @fileselect: on a choice that fits a variable,
// @varN := the full path, then @var0 := "ok"; otherwise @var0 := "cancel".
// A path longer than 255 bytes in the script's encoding counts as a cancel.
void AskFile(int n);

// How a box shows in a transcript of the dialogs: the icon's word, a
// colon and a blank ("information: ", "exclamation: ", "stop: ", "question: ").
const char* BoxPrefix(frontend::BoxIcon icon);

// Screen rectangles of 16-bit coordinates, right and bottom exclusive.
struct DialogRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

// Where a dialog goes to sit in the middle of the desktop, its size kept:
// x = (desktop.right - width) / 2 and y = (desktop.bottom - height) / 2 in
// signed 16-bit arithmetic, truncated toward zero (a dialog larger than
// the screen gets a negative position).
DialogRect CenterDialog(const DialogRect& window, const DialogRect& desktop);

} // namespace vk
