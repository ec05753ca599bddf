// Placeholder: replaced by the module's real handlers.
#include "compiler/compiler.h"
#include "interp/handlers.h"

namespace vk {

int16_t ExecExistFile(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecDirectory(const ScriptRecord& /*r*/, int /*make*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecCopyFile(const ScriptRecord& /*r*/, int /*append*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecMoveFile(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecDelFile(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecGetDir(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecMyDir(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecWinDir(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecSysDir(const ScriptRecord& /*r*/) { return ReportLineError("この命令はまだ使用できません"); }

} // namespace vk
