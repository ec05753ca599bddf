// The menu block: @menu collects the @item lines up to @endmenu, shows
// them in the menu dialog and jumps to the label of the chosen item.
#include "common/encoding.h"
#include "common/sections.h"
#include "compiler/compiler.h"
#include "dialogs/dialogs.h"
#include "interp/interp.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "frontend/dialogs.h"
#include "common/texts.h"

namespace vk {

namespace {

constexpr size_t Utf8TextSize = 3 * MaxTextLength + 1;

// The captions as the dialog shows them; filled for each @menu step.
VK_LARGE_BUFFER char captionsUtf8[MaxMenuItems][Utf8TextSize];

// @var0 as the @menu step found it: the dialog writes its result there
// before the chosen label is looked up, so an item that names @var0 (as
// its text or its label) points here instead.
char var0AtStep[TextSize];

const char* ItemText(int16_t slot) { return slot == 0 ? var0AtStep : SlotText(slot); }

} // namespace

int AskMenu(const char* title) {
    char utf8Title[Utf8TextSize];
    const char* captions[MaxMenuItems];
    ToUtf8(title, utf8Title, sizeof utf8Title);
    int count = workArea->menuCount;
    for (int i = 0; i < count; ++i) {
        ToUtf8(workArea->menuCaptions[i], captionsUtf8[i], Utf8TextSize);
        captions[i] = captionsUtf8[i];
    }
    int chosen = frontend::MenuDialog(utf8Title, captions, count);
    if (chosen >= 0 && chosen < count) {
        SetVar(0, "ok");
        return chosen;
    }
    SetVar(0, "cancel");
    return -1;
}

int16_t ExecMenu(const ScriptRecord& r) {
    WorkArea& w = *workArea;
    char title[TextSize];
    const char* source = r.p0 == -1 ? Text(TextId::MenuCaption) : SlotText(r.p0);
    if (r.p0 == -1) {
        FromUtf8(source, title, sizeof title);
    } else {
        CopyText(title, source);
    }

    CopyText(var0AtStep, SlotText(0));
    w.menuCount = 0;
    int16_t items[MaxMenuItems]; // the record of each item
    for (;;) {
        ++w.pc;
        if (w.pc >= w.recordCount) return ReportLineError(Text(TextId::MenuNoEnd));
        const ScriptRecord& item = w.records[w.pc];
        if (item.code == int16_t(Command::Rem)) continue;
        if (item.code == int16_t(Command::EndMenu)) break;
        if (item.code != int16_t(Command::Item))
            return ReportLineError(Text(TextId::MenuBadLine));
        if (w.menuCount == MaxMenuItems) return ReportLineError(Text(TextId::MenuTooManyItems));
        w.menuCaptions[w.menuCount] = ItemText(item.p0);
        w.menuLabels[w.menuCount] = ItemText(item.p1);
        items[w.menuCount] = w.pc;
        ++w.menuCount;
    }

    int chosen = AskMenu(title);
    if (chosen == -1) return StepNext;  // pc on @endmenu: the line after it runs next
    if (!JumpToLabel(items[chosen], w.menuLabels[chosen])) return ReportLineError(Text(TextId::ItemNoLabel));
    return StepNext;  // pc on the @label: the line after it runs next
}

} // namespace vk
