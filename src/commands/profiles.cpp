// Placeholder: replaced by the module's real handlers.
#include "compiler/compiler.h"
#include "interp/handlers.h"

namespace vk {

int16_t ExecIniRead(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecIniWrite(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecIniErase(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }

} // namespace vk
