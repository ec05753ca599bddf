// The profile commands: entries of INI files read, written and erased
// through the platform's profile functions. None of them reports a failure.
#include "common/encoding.h"
#include "compiler/compiler.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "platform/profiles.h"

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

} // namespace

int16_t ExecIniRead(const ScriptRecord& r) {
    // At most 254 bytes of CP932, or what they measure in a UTF-8 script.
    char value[LineRoom];
    platform::ProfileGet(FileOf(r.p1).path, SlotText(r.p2), SlotText(r.p3), value,
                         scriptEncoding == ScriptEncoding::Cp932 ? size_t(LineReadSize) : sizeof value);
    value[MeasuredCut(value, MaxLineLength)] = '\0';
    SetVar(r.p0, value);
    return StepNext;
}

int16_t ExecIniWrite(const ScriptRecord& r) {
    platform::ProfileSet(FileOf(r.p1).path, SlotText(r.p2), SlotText(r.p3), SlotText(r.p0));
    return StepNext;
}

// With a key (not empty) only that key goes; otherwise the whole section.
int16_t ExecIniErase(const ScriptRecord& r) {
    const char* key = r.p2 >= 0 ? SlotText(r.p2) : "";
    if (key[0] != '\0') platform::ProfileRemoveKey(FileOf(r.p0).path, SlotText(r.p1), key);
    else platform::ProfileRemoveSection(FileOf(r.p0).path, SlotText(r.p1));
    return StepNext;
}

} // namespace vk
