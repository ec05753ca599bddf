// The test front end: see fake_frontend.h.
#include "support/fake_frontend.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <thread>

#include "dialogs/dialogs.h"
#include "frontend/dialogs.h"
#include "frontend/window.h"
#include "shell/shell.h"

namespace vk::fake {
namespace {

// The address of a Drop travels as the message parameter, and DropCount, DropPath and DropFinish
// cast it back. A finished drop stays in the list so that DropsFinished can count it.
struct Drop {
    std::vector<std::string> paths;
    bool finished = false;
};

struct Posting {
    uint16_t message;
    uintptr_t param;
};

struct State {
    std::vector<std::string> transcript;
    std::deque<std::string> answers;
    std::deque<Posting> queue;
    // Pumping and destroying the window shorten queue but leave this log as it is.
    std::vector<uint16_t> posted;
    std::list<Drop> drops; // stable addresses: a drop's param points into it
    std::function<void(const std::string&)> hook;
    bool pumpDuringDialogs = false;
    std::string title;
    bool enabled = true;
    bool destroyed = false;
    std::string messageCaption;
    std::vector<std::string> menuCaptions;
    std::string filter;
    std::string defaultExtension;
};

State& S() {
    static State state;
    return state;
}

void Record(std::string line) {
    // The line is stored before the hook runs, so the hook finds it in the transcript. The hook
    // gets the local copy, which stays valid if further records make the vector reallocate.
    S().transcript.push_back(line);
    if (S().hook) S().hook(line);
}

// A modal dialog: recorded, then its loop runs, then it takes an answer.
bool TakeAnswer(std::string line, std::string& answer) {
    Record(std::move(line));
    // Pumping comes before the answer is taken, so a dialog opened by a dispatched message takes
    // the front answer first and this one gets the next.
    if (S().pumpDuringDialogs) PumpAll();
    if (S().answers.empty()) return false;
    answer = S().answers.front();
    S().answers.pop_front();
    return true;
}

// Copies text into a buffer of size bytes, cut at a UTF-8 character boundary.
size_t CopyCut(char* buffer, const std::string& text, size_t size) {
    // Without this return, size - 1 would wrap around to a huge value.
    if (size == 0) return 0;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    // Steps back while the first byte left out is a continuation byte. With size 3, "aé" (61 C3
    // A9) starts at n = 2, sees A9, drops to 1, sees C3 and stops, so only "a" is copied.
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

} // namespace

void Reset() {
    // This also frees the drops, so a drop parameter kept from before must not be used afterwards.
    S() = State{};
}

std::vector<std::string>& Transcript() { return S().transcript; }
void QueueAnswer(std::string answer) { S().answers.push_back(std::move(answer)); }
size_t PendingAnswers() { return S().answers.size(); }
void SetDialogHook(std::function<void(const std::string&)> hook) { S().hook = std::move(hook); }
void SetPumpDuringDialogs(bool on) { S().pumpDuringDialogs = on; }

void PostDrop(const std::vector<std::string>& paths) {
    S().drops.push_back(Drop{paths, false});
    frontend::PostShellMessage(MsgDropFiles, reinterpret_cast<uintptr_t>(&S().drops.back()));
}

int DropsFinished() {
    int n = 0;
    for (const Drop& d : S().drops) n += d.finished ? 1 : 0;
    return n;
}

std::vector<uint16_t>& Posted() { return S().posted; }
size_t PendingMessages() { return S().queue.size(); }

int PumpAll(int limit) {
    // Counts the messages dispatched by this loop; those drained by a dialog inside a handler are
    // not included. The limit ends the loop when handlers keep posting.
    int n = 0;
    while (n < limit && frontend::PumpOneMessage()) ++n;
    return n;
}

const std::string& MainTitle() { return S().title; }
bool MainEnabled() { return S().enabled; }
bool WindowDestroyed() { return S().destroyed; }
const std::string& MessageCaption() { return S().messageCaption; }
const std::vector<std::string>& MenuCaptions() { return S().menuCaptions; }
const std::string& FileFilter() { return S().filter; }
const std::string& FileDefaultExtension() { return S().defaultExtension; }

} // namespace vk::fake

namespace vk::frontend {

using namespace vk::platform;

using fake::S;

int ShowBox(const char* text, BoxIcon icon) {
    std::string line = std::string(BoxPrefix(icon)) + text;
    // Only a question uses up an answer; the other boxes return 1 even when none is queued.
    if (icon != BoxIcon::Question) {
        fake::Record(line);
        if (S().pumpDuringDialogs) fake::PumpAll();
        return 1;
    }
    std::string answer;
    if (!fake::TakeAnswer(line, answer)) return 0;
    return answer == "yes" || answer == "y" ? 1 : 0;
}

int InputDialog(const char* prompt, char* answer, size_t size) {
    std::string typed;
    if (!fake::TakeAnswer(std::string("input: ") + prompt, typed) || typed == ":cancel") return 0;
    fake::CopyCut(answer, typed, size);
    return 1;
}

int MenuDialog(const char* title, const char* const* captions, int count) {
    // Filled before the dialog is recorded, so a hook can read the captions while the menu is
    // open. A negative count gives an empty list.
    S().menuCaptions.assign(captions, captions + (count > 0 ? count : 0));
    std::string typed;
    if (!fake::TakeAnswer(std::string("menu: ") + title, typed) || typed == ":cancel") return -1;
    char* end = nullptr;
    long index = strtol(typed.c_str(), &end, 10);
    // Text without leading digits leaves end at the start and declines. With count 3, "2" returns
    // 2 and "3" returns -1.
    if (end == typed.c_str() || index < 0 || index >= count) return -1;
    return static_cast<int>(index);
}

void MessageWindowShow(const char* caption, const char* text) {
    S().messageCaption = caption;
    fake::Record(std::string("msg: ") + text);
}

void MessageWindowDestroy() { fake::Record("msgclose"); }

int ChooseFile(const char* filter, const char* defaultExtension, char* path, size_t size) {
    S().filter.clear();
    // The filter is a run of strings closed by an empty one: "Text\0*.txt\0\0" is kept as
    // "Text|*.txt".
    for (const char* p = filter; *p != '\0'; p += strlen(p) + 1) {
        if (!S().filter.empty()) S().filter += '|';
        S().filter += p;
    }
    S().defaultExtension = defaultExtension;
    std::string chosen;
    if (!fake::TakeAnswer("fileselect:", chosen) || chosen == ":cancel") return 0;
    // A path that does not fit with its terminator is refused, not cut, though its answer is used
    // up. A size of 260 takes at most 259 bytes.
    if (chosen.size() >= size) return 0;
    fake::CopyCut(path, chosen, size);
    return 1;
}

void AboutBox(const char* text) { fake::Record(std::string("about: ") + text); }

void PostShellMessage(uint16_t message, uintptr_t param) {
    S().posted.push_back(message);
    S().queue.push_back(fake::Posting{message, param});
}

bool PumpOneMessage() {
    if (S().queue.empty() || S().destroyed) return false;
    fake::Posting p = S().queue.front();
    // Removed before dispatch, because the handler may itself pump, post or clear the queue.
    S().queue.pop_front();
    if (ShellDispatch(p.message, p.param) == 0 && p.message == MsgClose) DestroyMainWindow();
    return true;
}

void WaitForMessageOrProcess(ProcessHandle /*process*/, int timeoutMs) {
    // Nothing arrives from outside in a test: waiting a little keeps a wait
    // for a real program from spinning.
    if (!S().queue.empty()) return;
    // The wait is capped at 5 ms: 1000 sleeps 5, 3 sleeps 3, and zero or less does not sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs < 5 ? (timeoutMs > 0 ? timeoutMs : 0) : 5));
}

void SetMainTitle(const char* title) {
    S().title = title;
    fake::Record(std::string("title: ") + title);
}

void GetMainTitle(char* buffer, size_t size) { fake::CopyCut(buffer, S().title, size); }
void HideMainWindow() { fake::Record("hide"); }
void EnableMainWindow(bool enable) { S().enabled = enable; }

void DestroyMainWindow() {
    if (S().destroyed) return;
    // Set before the record and the dispatch, so a nested call returns at once and MsgDestroy is
    // sent once.
    S().destroyed = true;
    S().queue.clear();
    fake::Record("destroy");
    // Dispatched directly, since PumpOneMessage delivers nothing once the window is destroyed. It
    // therefore does not appear in Posted.
    ShellDispatch(MsgDestroy, 0);
}

int DropCount(uintptr_t drop) {
    return static_cast<int>(reinterpret_cast<const fake::Drop*>(drop)->paths.size());
}

size_t DropPath(uintptr_t drop, int index, char* buffer, size_t size) {
    const fake::Drop* d = reinterpret_cast<const fake::Drop*>(drop);
    // An index out of range returns 0 and leaves an empty string if the buffer has room.
    if (index < 0 || static_cast<size_t>(index) >= d->paths.size()) {
        if (size > 0) buffer[0] = '\0';
        return 0;
    }
    return fake::CopyCut(buffer, d->paths[static_cast<size_t>(index)], size);
}

void DropFinish(uintptr_t drop) { reinterpret_cast<fake::Drop*>(drop)->finished = true; }

} // namespace vk::frontend
