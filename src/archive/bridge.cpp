// Placeholder: replaced by the module's real handlers.
#include "compiler/compiler.h"
#include "interp/handlers.h"

namespace vk {

int16_t ExecArchive(const ScriptRecord& /*r*/, int /*which*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecCheckArchive(const ScriptRecord& /*r*/, int /*which*/) { return ReportLineError("この命令はまだ使用できません"); }

} // namespace vk

#include "archive/bridge.h"

namespace vk {
void LoadArchiveLibraries() {}
void FreeArchiveLibraries() {}
} // namespace vk
