// The profile commands: entries of INI profiles read, written and erased
// through the profile module. A change that cannot be stored ends the run
// on its line, as a lost channel write does; a read of a profile that
// cannot be read gives the empty text.
#include "commands/profilestore.h"
#include "common/encoding.h"
#include "common/texts.h"
#include "compiler/compiler.h"
#include "interp/executor.h"
#include "interp/handlers.h"

namespace vk {

namespace {

// The profile's file name for the system, exactly or not at all (the
// empty name, which names no profile); sections, keys and values stay in
// the script's bytes.
struct ProfileFile {
    char path[1024];
};

ProfileFile FileOf(StringSlot slot) {
    ProfileFile f;
    ToUtf8Exact(SlotText(slot), f.path, sizeof f.path);
    return f;
}

bool DoubleByte() { return scriptEncoding == ScriptEncoding::Cp932; }

} // namespace

int16_t ExecIniRead(const ScriptRecord& r) {
    // At most 254 bytes of CP932, or the whole characters of a UTF-8 text
    // that measure as much.
    char value[LineRoom];
    ProfileGet(FileOf(r.p1).path, SlotText(r.p2), SlotText(r.p3), DoubleByte(), value,
               DoubleByte() ? size_t(LineReadSize) : sizeof value);
    value[MeasuredCut(value, MaxLineLength)] = '\0';
    SetVar(r.p0, value);
    return StepNext;
}

int16_t ExecIniWrite(const ScriptRecord& r) {
    if (ProfileSet(FileOf(r.p1).path, SlotText(r.p2), SlotText(r.p3), SlotText(r.p0), DoubleByte())) return StepNext;
    return ReportLineError(Text(TextId::ProfileWriteLost));
}

// With a key (not empty) only that key goes; otherwise the whole section.
int16_t ExecIniErase(const ScriptRecord& r) {
    const char* key = r.p2 >= 0 ? SlotText(r.p2) : "";
    int stored = key[0] != '\0' ? ProfileRemoveKey(FileOf(r.p0).path, SlotText(r.p1), key, DoubleByte())
                                : ProfileRemoveSection(FileOf(r.p0).path, SlotText(r.p1), DoubleByte());
    if (stored) return StepNext;
    return ReportLineError(Text(TextId::ProfileEraseLost));
}

} // namespace vk
