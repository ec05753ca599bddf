// @msgok, @msgyesno, @input and the message window of @msg / @msgclose.
#include <cstdio>
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "dialogs/dialogs.h"
#include "common/texts.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "frontend/dialogs.h"
#include "frontend/window.h"

namespace vk {

uint16_t messageWindow = 0;
char messageText[TextSize] = "";

namespace {

// A script text of up to 255 bytes grows at most threefold in UTF-8.
constexpr size_t Utf8TextSize = 3 * MaxTextLength + 1;

} // namespace

const char* BoxPrefix(frontend::BoxIcon icon) {
    switch (icon) {
    case frontend::BoxIcon::Information: return "information: ";
    case frontend::BoxIcon::Exclamation: return "exclamation: ";
    case frontend::BoxIcon::Stop: return "stop: ";
    case frontend::BoxIcon::Question: return "question: ";
    }
    return "information: ";
}

int16_t ExecMsgOk(const ScriptRecord& r) {
    char text[Utf8TextSize];
    ToUtf8(SlotText(r.p0), text, sizeof text);
    frontend::ShowBox(text, frontend::BoxIcon::Information);
    return StepNext;
}

int16_t ExecMsgYesNo(const ScriptRecord& r) {
    char text[Utf8TextSize];
    ToUtf8(SlotText(r.p0), text, sizeof text);
    int yes = frontend::ShowBox(text, frontend::BoxIcon::Question);
    SetVar(0, yes == 1 ? "yes" : "no");
    return StepNext;
}

namespace {

// The typed text in the script's encoding, at most 254 bytes in CP932 (a
// character cut off whole), as the edit box keeps it; a UTF-8 script keeps
// the characters that its CP932 twin's 254 bytes would hold whole.
void KeepAnswer(const char* typed, char (&answer)[LineRoom]) {
    FromUtf8(typed, answer, scriptEncoding == ScriptEncoding::Cp932 ? size_t(LineReadSize) : sizeof answer);
    answer[MeasuredCut(answer, MaxLineLength)] = '\0';
}

} // namespace

size_t InputAnswerAsKept(const char* typed, char* out, size_t size) {
    char kept[LineRoom];
    KeepAnswer(typed, kept);
    return ToUtf8(kept, out, size);
}

void AskInput(const char* prompt, int n) {
    char utf8Prompt[Utf8TextSize];
    char typed[4 * LineRoom];
    ToUtf8(prompt, utf8Prompt, sizeof utf8Prompt);
    typed[0] = '\0';
    if (frontend::InputDialog(utf8Prompt, typed, sizeof typed) != 1) {
        SetVar(0, "cancel");
        return;
    }
    // An answer that the script's encoding cannot hold exactly is refused
    // rather than changed; one that it holds keeps at most 254 bytes, as
    // the edit box does.
    char exact[4 * LineRoom];
    if (!FromUtf8Exact(typed, exact, sizeof exact)) {
        frontend::ShowBox(Text(TextId::AnswerNotHeld), frontend::BoxIcon::Exclamation);
        SetVar(0, "cancel");
        return;
    }
    char answer[LineRoom];
    KeepAnswer(typed, answer);
    SetVar(n, answer);
    SetVar(0, "ok");
}

int16_t ExecInput(const ScriptRecord& r) {
    AskInput(SlotText(r.p0), r.p1);
    return StepNext;
}

void ShowMessageWindow(const char* text) {
    CopyText(messageText, text);
    char caption[Utf8TextSize];
    char utf8Text[Utf8TextSize];
    frontend::GetMainTitle(caption, sizeof caption);
    ToUtf8(messageText, utf8Text, sizeof utf8Text);
    frontend::MessageWindowShow(caption, utf8Text);
    messageWindow = 1;
}

void CloseMessageWindow() {
    if (messageWindow == 0) return;
    frontend::MessageWindowDestroy();
    messageWindow = 0;
}

int16_t ExecMsg(const ScriptRecord& r) {
    ShowMessageWindow(SlotText(r.p0));
    return StepNext;
}

int16_t ExecMsgClose(const ScriptRecord& /*r*/) {
    CloseMessageWindow();
    return StepNext;
}

} // namespace vk
