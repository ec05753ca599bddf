// The test front end: frontend/dialogs.h and frontend/window.h for the unit tests.
//
// Every call a front end would show is recorded as one line of a
// transcript, and every question is answered from a queue of scripted
// answers, so a test states what the user does and checks what was shown.
//
// Transcript lines (UTF-8, as the core passed them):
//   "information: TEXT" "exclamation: TEXT" "stop: TEXT" "question: TEXT"
//   "input: PROMPT"  "menu: TITLE"  "fileselect:"  "about: TEXT"
//   "msg: TEXT"  "msgclose"  "title: TITLE"  "hide"  "destroy"
//
// Answers, taken in order by the dialog that needs one:
//   question    "yes" (or "y") answers Yes, anything else No
//   input       the typed text; ":cancel" presses Cancel
//   menu        the chosen index as decimal ("0" is the first item); "-1"
//               or ":cancel" declines
//   fileselect  the chosen path; ":cancel" cancels
// With the queue empty, every dialog declines (No, Cancel, -1), so a test
// that forgot an answer sees the declined path instead of hanging.
//
// The message queue is the main window's: PostShellMessage appends,
// PumpOneMessage takes one and hands it to ShellDispatch, applying the
// default processing of a close the shell left alone (destroy the window).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vk::fake {

// Clears the transcript, the answers, the message queue, the drops, the
// title and the destroyed flag; the next test starts from a fresh window.
void Reset();

std::vector<std::string>& Transcript();

// Queues one scripted answer (see above).
void QueueAnswer(std::string answer);
// Answers not yet taken.
size_t PendingAnswers();

// Called with each transcript line right after it is recorded (a dialog
// is then "open"): a test may post messages there, as a user would while
// a modal dialog runs. Empty by default; Reset clears it.
void SetDialogHook(std::function<void(const std::string& line)> hook);
// When on, each modal dialog drains the message queue before it answers,
// as a modal loop dispatches the main window's messages. Off by default.
void SetPumpDuringDialogs(bool on);

// Posts a drop of these files on the icon (MsgDropFiles with its drop).
void PostDrop(const std::vector<std::string>& paths);
// Drops the shell released with DropFinish.
int DropsFinished();

// Messages posted so far (in order, also those already pumped) and the
// number still waiting.
std::vector<uint16_t>& Posted();
size_t PendingMessages();
// Pumps until the queue is empty (at most limit messages); returns how many.
int PumpAll(int limit = 10000);

// State of the fake window.
const std::string& MainTitle();
bool MainEnabled();
bool WindowDestroyed();
// Caption of the last message window shown; captions of the last menu;
// filter description and default extension of the last file dialog.
const std::string& MessageCaption();
const std::vector<std::string>& MenuCaptions();
const std::string& FileFilter();
const std::string& FileDefaultExtension();

} // namespace vk::fake
