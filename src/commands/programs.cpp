// Placeholder: replaced by the module's real handlers.
#include "compiler/compiler.h"
#include "interp/handlers.h"

namespace vk {

int16_t ExecRun(const ScriptRecord& /*r*/, bool /*sync*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecTitle(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecHide(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecWinClose(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecWinActive(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecGetActive(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecVersion(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }

} // namespace vk
