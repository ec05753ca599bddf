// A front end for the fuzz targets: every dialog is answered at once from
// a fixed rotation of answers, nothing is shown, and the main window's
// queue holds the few messages the shell posts to itself.
#include "fuzz/harness.h"

#include <cstring>

#include "frontend/dialogs.h"
#include "frontend/window.h"
#include "shell/shell.h"

namespace vk::fuzz {

namespace {

uint32_t answerTurn;        // advances with every question asked
uint16_t queue[16];         // posted messages, oldest first
uintptr_t queueParam[16];
int queueCount;

void Copy(char* out, size_t size, const char* text) {
    if (size == 0) return;
    size_t n = strlen(text);
    if (n > size - 1) n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

void ResetFrontEnd() {
    answerTurn = 0;
    queueCount = 0;
}

} // namespace vk::fuzz

namespace vk::frontend {

using namespace vk::platform;

using fuzz::answerTurn;

int ShowBox(const char* text, BoxIcon /*icon*/) {
    fuzz::CheckText(text, 4096);
    return (answerTurn++ & 1) != 0;
}

int InputDialog(const char* prompt, char* answer, size_t size) {
    fuzz::CheckText(prompt, 4096);
    static const char* const answers[] = {"abc", "", "12345", "日本語のこたえ", nullptr};
    const char* a = answers[answerTurn++ % 5];
    if (a == nullptr) return 0;
    fuzz::Copy(answer, size, a);
    return 1;
}

int MenuDialog(const char* title, const char* const* captions, int count) {
    fuzz::CheckText(title, 4096);
    for (int i = 0; i < count; ++i) fuzz::CheckText(captions[i], 4096);
    return int(answerTurn++ % uint32_t(count + 1)) - 1;
}

void MessageWindowShow(const char* caption, const char* text) {
    fuzz::CheckText(caption, 4096);
    fuzz::CheckText(text, 4096);
}
void MessageWindowDestroy() {}

int ChooseFile(const char* /*filter*/, const char* /*defaultExtension*/, char* path, size_t size) {
    switch (answerTurn++ % 3) {
    case 0: fuzz::Copy(path, size, "/scratch/a.txt"); return 1;
    case 1: return 0;
    default: fuzz::Copy(path, size, "/scratch/sub/b.txt"); return 1;
    }
}

void AboutBox(const char* text) { fuzz::CheckText(text, 4096); }

void PostShellMessage(uint16_t message, uintptr_t param) {
    if (fuzz::queueCount == 16) __builtin_trap(); // the shell posts round in circles
    fuzz::queue[fuzz::queueCount] = message;
    fuzz::queueParam[fuzz::queueCount] = param;
    ++fuzz::queueCount;
}

bool PumpOneMessage() {
    if (fuzz::queueCount == 0) return false;
    uint16_t message = fuzz::queue[0];
    uintptr_t param = fuzz::queueParam[0];
    --fuzz::queueCount;
    memmove(fuzz::queue, fuzz::queue + 1, sizeof fuzz::queue[0] * size_t(fuzz::queueCount));
    memmove(fuzz::queueParam, fuzz::queueParam + 1, sizeof fuzz::queueParam[0] * size_t(fuzz::queueCount));
    // A run request inside a run is refused by the shell; anything the
    // window itself would do by default is nothing here.
    ShellDispatch(message, param);
    return true;
}

void WaitForMessageOrProcess(ProcessHandle /*process*/, int /*timeoutMs*/) {}

namespace {
char mainTitle[256] = "Velkor";
}

void SetMainTitle(const char* title) {
    fuzz::CheckText(title, 4096);
    fuzz::Copy(mainTitle, sizeof mainTitle, title);
}
void GetMainTitle(char* buffer, size_t size) { fuzz::Copy(buffer, size, mainTitle); }
void HideMainWindow() {}
void EnableMainWindow(bool /*enable*/) {}
void DestroyMainWindow() {}

// No drops reach a fuzzed run.
int DropCount(uintptr_t /*drop*/) { return 0; }
size_t DropPath(uintptr_t /*drop*/, int /*index*/, char* buffer, size_t size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}
void DropFinish(uintptr_t /*drop*/) {}

} // namespace vk::frontend
