// Placeholder: replaced by the module's real handlers.
#include "compiler/compiler.h"
#include "interp/handlers.h"

namespace vk {

int16_t ExecClockText(const ScriptRecord& /*r*/, int /*which*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecTimeStart(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecTimeSpan(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }

} // namespace vk
