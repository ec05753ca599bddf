// What a load derives from the records for the interpreter, in one pass
// over them: the targets of the scans and searches, the assignment forms
// and the records decoded for the step loop.
#include <cstring>

#include "common/assert.h"
#include "common/sections.h"
#include "compiler/compiler.h"

namespace vk {

const intptr_t* fastKindCode = nullptr;

namespace {

// Neighbouring records differ in level by one at most, so the levels of a
// script lie within MaxRecords of level 1 (modulo 65536): the low bits of
// a level, shifted, tell them apart.
constexpr int LevelSlots = 2048;
static_assert(LevelSlots > 2 * MaxRecords + 1, "a script's levels fit the table");
inline int LevelSlot(uint16_t level) { return int((level + uint32_t(MaxRecords)) & (LevelSlots - 1)); }

// The literal label names, by a hash of their folded bytes; the first
// label of each folded name in file order.
constexpr int LabelSlots = 2048;
static_assert(LabelSlots >= 2 * MaxRecords, "room for every label");

// A load never overlaps a run or another load: the pass's tables stay out
// of the stack. Each holds record index + 1, 0 where none, and is left
// empty by the pass that filled it, so no load has to clear it. A pending
// list is linked through targets, from its head here to the record whose
// target is NoTarget.
struct Pending {
    int16_t ifs[LevelSlots];      // failing @if waiting for its @else or @endif
    int16_t elses[LevelSlots];    // @else waiting for its @endif
    int16_t levelsUsed[MaxRecords]; // the level slots that got a list
    int16_t labels[LabelSlots];   // the first literal @label of each folded name
    int16_t labelsUsed[MaxRecords]; // the entries of labels in use
};
VK_LARGE_BUFFER Pending pending;
int levelsUsed = 0;
int labelsUsed = 0;

uint32_t FoldedHash(const char* text) {
    uint32_t h = 2166136261u;
    for (const char* p = text; *p != '\0'; ++p) h = (h ^ FoldByte(uint8_t(*p))) * 16777619u;
    return h;
}

// The entry of labels for name: the first literal @label whose name is
// name without regard to ASCII case, or the empty entry where it goes.
int16_t& LabelEntry(const char* name) {
    const WorkArea& w = *workArea;
    for (uint32_t i = FoldedHash(name) & (LabelSlots - 1);; i = (i + 1) & (LabelSlots - 1)) {
        int16_t& entry = pending.labels[i];
        if (entry == 0 || EqualsFolded(SlotText(w.records[entry - 1].p0), name)) return entry;
    }
}

void NoteLabel(int16_t at) {
    int16_t& entry = LabelEntry(SlotText(workArea->records[at].p0));
    if (entry != 0) return; // an earlier one wins
    entry = int16_t(at + 1);
    pending.labelsUsed[labelsUsed++] = int16_t(&entry - pending.labels);
}

// Sets the target of every record of a pending list, which is then empty.
void Resolve(int16_t& head, int16_t target) {
    int16_t* targets = workArea->targets;
    for (int16_t at = int16_t(head - 1); at != NoTarget;) {
        int16_t next = targets[at];
        targets[at] = target;
        at = next;
    }
    head = 0;
}

void Push(int16_t& head, int16_t at) {
    workArea->targets[at] = int16_t(head - 1);
    head = int16_t(at + 1);
}

// Push for the lists by level, which keeps the slots in use.
void PushAtLevel(int16_t* heads, uint16_t level, int16_t at) {
    int slot = LevelSlot(level);
    if (pending.ifs[slot] == 0 && pending.elses[slot] == 0) pending.levelsUsed[levelsUsed++] = int16_t(slot);
    Push(heads[slot], at);
}

// Points *to at what a numeric operand reads: its literal (kept in
// *literal) or its variable. False for an encoding outside the table.
bool DecodeOperand(NumericOperand v, const int16_t** to, int16_t* literal) {
    if (v >= 0) {
        *literal = v;
        *to = literal;
        return true;
    }
    int n = v / -10; // as OperandValue reads it
    if (n >= VarCount) return false;
    *to = &workArea->nums[n];
    return true;
}

FastKind DecodeAssign(const ScriptRecord& r, FastStep& f) {
    const AssignForm& form = workArea->assignForms[r.p0];
    if (form.kind != FormNumber || !form.kept) return FastSlow;
    WorkArea& wa = *workArea;
    f.target = &wa.nums[form.target];
    f.aValue = form.a;
    f.bValue = form.b;
    f.a = form.aVar >= 0 ? &wa.nums[form.aVar] : &f.aValue;
    f.b = form.op != 0 && form.bVar >= 0 ? &wa.nums[form.bVar] : &f.bValue;
    switch (form.op) {
    case 0: return FastCopy;
    case '+': return FastAdd;
    case '-': return FastSub;
    case '*': return FastMul;
    case '/': return FastDiv;
    default: return FastSlow;
    }
}

FastKind DecodeIf(const ScriptRecord& r, FastStep& f) {
    if (r.p3 != 0 || r.p1 < 0 || r.p1 > 5 || !DecodeOperand(r.p0, &f.a, &f.aValue) ||
        !DecodeOperand(r.p2, &f.b, &f.bValue)) {
        return FastSlow;
    }
    return FastKind(FastIfEq + r.p1);
}
static_assert(FastIfGe == FastIfEq + 5, "the @if kinds by operator index");

FastKind DecodeSubStr(const ScriptRecord& r, FastStep& f) {
    if (r.p0 < 0 || r.p0 >= workArea->slotCount || r.p3 < 0 || r.p3 >= VarCount || !DecodeOperand(r.p1, &f.a, &f.aValue) ||
        !DecodeOperand(r.p2, &f.b, &f.bValue)) {
        return FastSlow;
    }
    f.text = SlotText(r.p0);
    f.var = workArea->vars[r.p3];
    return FastSubStr;
}

} // namespace

void DeriveFromRecords() {
    WorkArea& w = *workArea;
    // Only this load's slots can hold its assignment lines: the forms past
    // them are never read, and a short script leaves their pages untouched.
    for (uint16_t s = 0; s < w.slotCount && s < MaxSlots; ++s) w.assignForms[s].kept = 0;
    w.assignLiteralsUsed = 0;
    int16_t breaks = 0;                 // @break waiting for its @endloop
    int16_t jumps = 0;                  // @goto, @gosub and @item to a literal label
    int16_t lastLoop = NoTarget;        // the nearest @loop above
    int16_t firstNamedByVar = NoTarget; // the first @label named by a variable
    int16_t written = 0;                // past the last entry of a fast kind
    levelsUsed = labelsUsed = 0;
    for (int16_t at = 0; at < w.recordCount; ++at) {
        const ScriptRecord& r = w.records[at];
        FastStep& f = w.fastSteps[at];
        // Only the records that start a scan or a search read their target.
        FastKind kind = r.code >= 0 && r.code < CommandCount && CommandIsInert[r.code] ? FastNop : FastSlow;
        switch (static_cast<Command>(r.code)) {
        case Command::Assign:
            KeepAssignForm(r.p0);
            kind = DecodeAssign(r, f);
            break;
        case Command::If:
            PushAtLevel(pending.ifs, r.level, at);
            f.level = r.level;
            kind = DecodeIf(r, f);
            break;
        case Command::Else:
            Resolve(pending.ifs[LevelSlot(r.level)], at);
            PushAtLevel(pending.elses, r.level, at);
            break;
        case Command::Endif:
            Resolve(pending.ifs[LevelSlot(r.level)], at);
            Resolve(pending.elses[LevelSlot(r.level)], at);
            f.level = r.level;
            kind = FastEndif;
            break;
        case Command::Loop: lastLoop = at; break;
        case Command::EndLoop:
            w.targets[at] = lastLoop;
            Resolve(breaks, at);
            kind = FastEndLoop;
            break;
        case Command::Break: Push(breaks, at); break;
        case Command::SubStr: kind = DecodeSubStr(r, f); break;
        case Command::Label:
            if (r.p0 >= FirstLiteralSlot) {
                NoteLabel(at);
            } else if (firstNamedByVar == NoTarget) {
                firstNamedByVar = at;
            }
            break;
        case Command::Goto:
        case Command::Gosub:
            if (r.p0 >= FirstLiteralSlot) Push(jumps, at);
            else w.targets[at] = SearchAtRunTime;
            break;
        case Command::Item:
            if (r.p1 >= FirstLiteralSlot) Push(jumps, at);
            else w.targets[at] = SearchAtRunTime;
            break;
        default: break;
        }
        // A literal b is read from the entry itself, not through its pointer.
        if (kind != FastSlow && f.b == &f.bValue) kind = FastLiteralTwin[kind];
        // A slow record's entry is left as it is where it holds zeros.
        if (kind != FastSlow || at < w.fastStepsWritten) f.kind = kind;
        if (kind != FastSlow) written = int16_t(at + 1);
    }
    // The step loop goes on to the record after a fast step unchecked: the
    // end of the script takes it to Step.
    if (w.recordCount < w.fastStepsWritten) w.fastSteps[w.recordCount].kind = FastSlow;
    // What still waits finds nothing; a label named by a variable before the
    // first literal one of a name may match first, at run time.
    Resolve(breaks, NoTarget);
    for (int i = 0; i < levelsUsed; ++i) {
        Resolve(pending.ifs[pending.levelsUsed[i]], NoTarget);
        Resolve(pending.elses[pending.levelsUsed[i]], NoTarget);
    }
    for (int16_t at = int16_t(jumps - 1); at != NoTarget;) {
        int16_t next = w.targets[at];
        const ScriptRecord& r = w.records[at];
        int16_t label = int16_t(LabelEntry(SlotText(r.code == int16_t(Command::Item) ? r.p1 : r.p0)) - 1);
        int16_t limit = label == NoTarget ? w.recordCount : label;
        w.targets[at] = firstNamedByVar != NoTarget && firstNamedByVar < limit ? int16_t(SearchAtRunTime) : label;
        at = next;
    }
    for (int i = 0; i < labelsUsed; ++i) pending.labels[pending.labelsUsed[i]] = 0;
    // The step loop's @if and @endloop jump to the record after their
    // target; one without a target goes through its handler, which reports it.
    // Each entry, and the one past the last record, gets its kind's code;
    // past the entries that a load wrote, those of slow records hold it.
    int16_t last = w.fastStepsWritten > written ? w.fastStepsWritten : written;
    for (int16_t at = 0; at <= w.recordCount && at < last; ++at) {
        FastStep& f = w.fastSteps[at];
        if (f.kind == FastSlow && at >= w.fastStepsWritten) continue;
        if (FastKindJumps[f.kind]) {
            if (w.targets[at] == NoTarget) {
                f.kind = FastSlow;
            } else {
                f.jump = &w.fastSteps[w.targets[at] + 1];
            }
        }
        f.code = fastKindCode != nullptr ? fastKindCode[f.kind] : 0;
    }
    w.fastStepsWritten = written > w.fastStepsWritten ? written : w.fastStepsWritten;
#if VK_ASSERTIONS
    // What the step loop takes on trust: a kind it knows, with its code,
    // and a jump that lands on an entry of the script or the one past it.
    for (int16_t at = 0; at <= w.recordCount; ++at) {
        const FastStep& f = w.fastSteps[at];
        VK_ASSERT(f.kind < FastKindCount);
        VK_ASSERT(fastKindCode == nullptr || f.code == fastKindCode[f.kind]);
        VK_ASSERT(!FastKindJumps[f.kind] || (f.jump > w.fastSteps && f.jump <= &w.fastSteps[w.recordCount]));
        VK_ASSERT(at < w.recordCount || f.kind == FastSlow);
    }
#endif
}

} // namespace vk
