// The transcript of the dialogs, shared by the front ends that show them
// as lines (velkor-cli on a terminal, the browser page): the same lines,
// byte for byte, and the same reading of an answer line, wherever the
// answer comes from (a file of answers, a terminal, an HTML dialog).
//
// Lines (UTF-8; a line feed in a text shows as "\n", a backslash as "\\",
// a byte that starts no well-formed character as U+FFFD):
//   information: TEXT / exclamation: TEXT / stop: TEXT / question: TEXT
//   input: PROMPT          menu: TITLE, then "  N. CAPTION" per item
//   fileselect:            msg: TEXT, msgclose
//   > ANSWER               after question, input, menu and fileselect
//
// Answers, one line each: "yes"/"y" (any case) for Yes, anything else No;
// the typed text or ":cancel"; the item number or ":cancel"; a path or
// ":cancel" (an empty one cancels too).
#pragma once

#include <cstddef>

#include "frontend/dialogs.h"

namespace vk::frontend::transcript {

// Writes bytes of a line (called several times for one line).
using EmitBytes = void (*)(const void* bytes, size_t n);

// One transcript line through emit: prefix, text as above, then "\n".
void FormatLine(const char* prefix, const char* text, EmitBytes emit);

// What an answer line is wanted for.
enum class Ask { YesNo, Text, Item, Path };

// The front end's side of a dialog shown as lines.
struct Io {
    // Writes one transcript line (through FormatLine).
    void (*print)(const char* prefix, const char* text);
    // One answer line without its line end (at most size - 1 bytes);
    // false when there is none (no answers left, none can be asked).
    bool (*take)(Ask ask, char* out, size_t size);
    // An OK box or the about box was printed: waits until the user saw it.
    void (*acknowledge)();
};

// The dialogs of frontend/dialogs.h as lines: each prints, takes its
// answer through io and returns what the dialog returns.
int ShowBox(const Io& io, const char* text, BoxIcon icon);
int InputDialog(const Io& io, const char* prompt, char* answer, size_t size);
int MenuDialog(const Io& io, const char* title, const char* const* captions, int count);
// The chosen path made absolute (relative to the current directory), with
// the default extension added to a name without one; the chosen file's
// directory becomes the current one, as after the open dialog.
int ChooseFile(const Io& io, const char* defaultExtension, char* path, size_t size);
void AboutBox(const Io& io, const char* text);

} // namespace vk::frontend::transcript
