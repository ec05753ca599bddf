// Placeholder: replaced by the module's real handlers.
#include "compiler/compiler.h"
#include "interp/handlers.h"

namespace vk {

int16_t ExecMsgOk(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecMsgYesNo(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecInput(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecMsg(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecMsgClose(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecMenu(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecFileSelect(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }

} // namespace vk
