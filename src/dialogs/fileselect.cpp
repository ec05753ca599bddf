// @fileselect through the platform's open-file dialog, and the centring
// of dialogs on the screen.
#include <cstring>

#include "common/encoding.h"
#include "dialogs/dialogs.h"
#include "common/texts.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "frontend/dialogs.h"

namespace vk {

namespace {

// "All Files (*.*)" with the pattern " *.*" (its leading blank is kept).
constexpr char AllFilesFilter[] = "All Files (*.*)\0 *.*\0";

} // namespace

void AskFile(int n) {
    // Room for more than any variable holds, so that a path too long for
    // one is seen as such instead of being cut.
    char chosen[1024];
    chosen[0] = '\0';
    if (frontend::ChooseFile(AllFilesFilter, "", chosen, sizeof chosen) != 1) {
        SetVar(0, "cancel");
        return;
    }
    // The path reaches the script whole and exactly, or the choice is
    // refused with a message and counts as a cancel.
    char path[sizeof chosen];
    bool whole = strlen(chosen) < sizeof chosen - 1;
    bool held = whole && FromUtf8Exact(chosen, path, sizeof path);
    if (!held || TextMeasure(path) > MaxTextLength) {
        frontend::ShowBox(Text(whole && !held ? TextId::ChosenNotHeld : TextId::ChosenTooLong),
                          frontend::BoxIcon::Exclamation);
        SetVar(0, "cancel");
        return;
    }
    SetVar(n, path);
    SetVar(0, "ok");
}

int16_t ExecFileSelect(const ScriptRecord& r) {
    AskFile(r.p0);
    return StepNext;
}

DialogRect CenterDialog(const DialogRect& window, const DialogRect& desktop) {
    int16_t height = int16_t(window.bottom - window.top);
    int16_t width = int16_t(window.right - window.left);
    int16_t y = int16_t(int16_t(desktop.bottom - height) / 2);
    int16_t x = int16_t(int16_t(desktop.right - width) / 2);
    return DialogRect{x, y, int16_t(x + width), int16_t(y + height)};
}

} // namespace vk
