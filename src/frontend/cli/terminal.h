// The terminal front end of velkor-cli: it stands in for the main window
// (a fixed ring of posted messages, the title, the drop of a path) and
// shows every dialog as lines of the transcript on standard output, taking
// the answers one line each from a file, a pipe or the terminal.
//
// Transcript (one UTF-8 line each; a line feed in a text shows as "\n"):
//   information: TEXT / exclamation: TEXT / stop: TEXT / question: TEXT
//   input: PROMPT          menu: TITLE, then "  N. CAPTION" per item
//   fileselect:            msg: TEXT, msgclose
//   title: TEXT            hide
//   > ANSWER               after question, input, menu and fileselect
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace vk::terminal {

// Lines from a descriptor, read through a small buffer of its own (so a
// signal can cut a wait short, which buffered stdio does not allow).
struct LineSource {
    int fd = -1;
    bool ended = false;
    size_t pos = 0;
    size_t len = 0;
    char buffer[4096];
};

enum class LineRead { Line, Ended, Interrupted, TooLong };

// No line of answers or drops is longer than this; a longer one (an
// endless device, a binary file) is no answer, and nothing after it is read.
constexpr size_t MaxInputLine = size_t(1) << 20;

// One line without its line end (CR LF or LF); a longer line than size - 1
// bytes is cut and its rest skipped. TooLong, and the source ended, when
// the line runs past MaxInputLine bytes.
LineRead ReadLine(LineSource& source, char* out, size_t size);

// Where the answers come from. Interactive answers prompt on standard
// error, and OK boxes then wait for Enter. SetAnswersFromInput takes them
// from source, interactive when its descriptor is a terminal; that is
// asked when the first answer is wanted, which most runs never reach.
void SetAnswers(LineSource* source, bool interactive);
void SetAnswersFromInput(LineSource* source);

// Delivers a drop of one path on the icon (posts MsgDropFiles).
void PostDrop(const char* utf8Path);

// True once the main window was destroyed: the program is to end.
bool WindowDestroyed();
// True once the time limit of --timeout has passed.
bool TimedOut();

// Something the program was to write or read for the user failed: the
// transcript on standard output, the answers file of --record, or a line
// of the answers that is too long. Says so on standard error (the first
// time for each what) and closes the program as SIGTERM would, so that
// the run ends after its current step; the exit status is then 1.
void FailRun(const char* what, const char* detail);
bool RunFailed();

// Writes one transcript line: prefix, then text with line feeds as "\n"
// and backslashes as "\\" (nothing else is escaped).
// To a terminal each line goes at once; to a pipe or a file (after
// UseBlockOutput) lines are written in blocks, flushed at the latest a few
// milliseconds after a line (by the pump), before every answer or drop is
// read, before waiting for a program, and at exit.
void PrintLine(const char* prefix, const char* text);
// Chooses block output when standard output is no terminal; called once,
// before anything is printed.
void UseBlockOutput();
// Writes what the transcript's block holds. A transcript that cannot be
// written (a full disk, a closed pipe) fails the run (FailRun).
void FlushTranscript();

// From now on every transcript line is also appended to *into (null: no
// longer), for comparing the transcript once the program is done.
void CopyTranscript(std::string* into);

// Portable transcripts (--placeholders): from now on the transcript shows
// "@SCRIPTDIR@", "@CWD@" and "@WINDIR@" in place of the paths of those
// folders wherever a path starts with one (followed by a separator or the
// end of the text; the longest first), an answer recorded by RecordAnswers
// is written with the same placeholders, and an answer read has them
// replaced by the paths. The paths are absolute, UTF-8, without a trailing
// separator; an empty one is left alone.
void UsePlaceholders(const char* scriptDir, const char* cwd, const char* winDir);

// From now on every answer taken is also written to file, one line each,
// as an answers file holds them (NoFile: no longer). The Enter that an OK
// box waits for at the terminal is no answer and is not written. A write
// that fails fails the run (FailRun) and records nothing more.
void RecordAnswers(platform::FileHandle file);
// True once a recorded answer could not be written.
bool RecordLost();

} // namespace vk::terminal
