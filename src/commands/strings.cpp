// Placeholder: replaced by the module's real handlers.
#include "compiler/compiler.h"
#include "interp/handlers.h"

namespace vk {

int16_t ExecShift(const ScriptRecord& /*r*/, bool /*left*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecByteGet(const ScriptRecord& /*r*/, bool /*left*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecSubStr(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecCnvStr(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecCnvNum(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecStrLen(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecPushVar(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecPopVar(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecSwapVar(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }

} // namespace vk
