// The page's main window and dialogs: frontend/window.h and
// frontend/dialogs.h in a Web Worker. Every dialog is a transcript line,
// as in velkor-cli; its answer comes from the answers text of a scripted
// run, or else from an HTML dialog that the page shows and the worker
// awaits (Asyncify suspends the run until the page answers).
#include <emscripten.h>

#include <cstring>
#include <string>

#include "common/encoding.h"
#include "dialogs/dialogs.h"
#include "frontend/dialogs.h"
#include "frontend/queue.h"
#include "dialogs/transcript.h"
#include "frontend/web/page.h"
#include "frontend/window.h"
#include "shell/shell.h"

namespace vk::frontend {

namespace {

// clang-format off
EM_JS(void, PostLine, (const char* bytes, size_t n), {
    postMessage({type: "line", text: UTF8ToString(bytes, n)});
});
EM_JS(void, PostEvent, (const char* kind, const char* a, const char* b), {
    postMessage({type: UTF8ToString(kind), a: UTF8ToString(a), b: UTF8ToString(b)});
});
// Asks the page and waits for its answer: 1 and the answer in out, or 0
// when the page gave none.
EM_ASYNC_JS(int, AskPage, (const char* kind, const char* text, const char* items, char* out, size_t size), {
    const answer = await Module.askPage(UTF8ToString(kind), UTF8ToString(text), UTF8ToString(items));
    if (answer === null || answer === undefined) return 0;
    stringToUTF8(answer, out, size);
    return 1;
});
// clang-format on

MessageQueue queue;
bool destroyed = false;
char title[1024] = "Velkor";

// The answers of a scripted run, taken line by line as velkor-cli takes
// them from a file; a run without them asks the page.
std::string answers;
size_t answersAt = 0;
bool scripted = false;

// What the dialog being answered shows, for the page's dialog.
const char* askedText = "";
std::string askedItems;
BoxIcon askedIcon = BoxIcon::Information;

std::string line;

void Emit(const void* bytes, size_t n) { line.append(static_cast<const char*>(bytes), n); }

void Print(const char* prefix, const char* text) {
    line.clear();
    transcript::FormatLine(prefix, text, Emit);
    PostLine(line.data(), line.size());
}

bool NextAnswer(char* out, size_t size) {
    if (answersAt >= answers.size()) return false;
    size_t end = answers.find('\n', answersAt);
    if (end == std::string::npos) end = answers.size();
    size_t n = end - answersAt;
    if (n > 0 && answers[answersAt + n - 1] == '\r') --n;
    if (n > size - 1) n = size - 1;
    memcpy(out, answers.data() + answersAt, n);
    out[n] = '\0';
    answersAt = end + 1;
    return true;
}

const char* IconName(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Information: return "information";
    case BoxIcon::Exclamation: return "exclamation";
    case BoxIcon::Stop: return "stop";
    case BoxIcon::Question: return "question";
    }
    return "information";
}

bool Take(transcript::Ask ask, char* out, size_t size) {
    if (scripted) return NextAnswer(out, size);
    const char* kind = ask == transcript::Ask::YesNo ? "yesno"
                       : ask == transcript::Ask::Text ? "input"
                       : ask == transcript::Ask::Item ? "menu"
                                                      : "file";
    return AskPage(kind, askedText, askedItems.c_str(), out, size) == 1;
}

void Acknowledge() {
    if (scripted) return;
    char ignored[4];
    AskPage("ok", askedText, IconName(askedIcon), ignored, sizeof ignored);
}

const transcript::Io lines{Print, Take, Acknowledge};

} // namespace

void PostShellMessage(uint16_t message, uintptr_t param) {
    if (!queue.Push(PostedMessage{message, param})) return;
    messageHint.store(1, std::memory_order_relaxed);
}

bool PumpOneMessage() {
    messageHint.store(0, std::memory_order_relaxed);
    if (queue.Empty() || destroyed) return false;
    PostedMessage m = queue.Pop();
    if (ShellDispatch(m.message, m.param) == 0 && m.message == MsgClose) DestroyMainWindow();
    messageHint.store(1, std::memory_order_relaxed); // more may wait
    return true;
}

void WaitForMessageOrProcess(platform::ProcessHandle /*process*/, int /*timeoutMs*/) {}

void SetMainTitle(const char* text) {
    CopyUtf8(text, title, sizeof title);
    Print("title: ", title);
    PostEvent("title", title, "");
}

void GetMainTitle(char* buffer, size_t size) { CopyUtf8(title, buffer, size); }
void HideMainWindow() { Print("hide", ""); }
void EnableMainWindow(bool /*enable*/) {}

void DestroyMainWindow() {
    if (destroyed) return;
    destroyed = true;
    queue = {};
    ShellDispatch(MsgDestroy, 0);
}

// The page takes no drops on the icon.
int DropCount(uintptr_t /*drop*/) { return 0; }
size_t DropPath(uintptr_t /*drop*/, int /*index*/, char* buffer, size_t size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}
void DropFinish(uintptr_t /*drop*/) {}

int ShowBox(const char* text, BoxIcon icon) {
    askedText = text;
    askedIcon = icon;
    return transcript::ShowBox(lines, text, icon);
}

int InputDialog(const char* prompt, char* answer, size_t size) {
    askedText = prompt;
    return transcript::InputDialog(lines, prompt, answer, size);
}

int MenuDialog(const char* menuTitle, const char* const* captions, int count) {
    askedText = menuTitle;
    askedItems.clear();
    for (int i = 0; i < count; ++i) {
        if (i > 0) askedItems += '\n';
        askedItems += captions[i];
    }
    return transcript::MenuDialog(lines, menuTitle, captions, count);
}

int ChooseFile(const char* /*filter*/, const char* defaultExtension, char* path, size_t size) {
    askedText = defaultExtension;
    return transcript::ChooseFile(lines, defaultExtension, path, size);
}

void MessageWindowShow(const char* caption, const char* text) {
    Print("msg: ", text);
    PostEvent("msg", caption, text);
}

void MessageWindowDestroy() {
    Print("msgclose", "");
    PostEvent("msgclose", "", "");
}

void AboutBox(const char* text) {
    askedText = text;
    askedIcon = BoxIcon::Information;
    transcript::AboutBox(lines, text);
}

} // namespace vk::frontend

namespace vk::web {

void SetAnswers(const char* text, bool given) {
    frontend::answers = text;
    frontend::answersAt = 0;
    frontend::scripted = given;
}

bool WindowDestroyed() { return frontend::destroyed; }

} // namespace vk::web
