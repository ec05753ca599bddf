// Placeholder: replaced by the module's real handlers.
#include "compiler/compiler.h"
#include "interp/handlers.h"

namespace vk {

int16_t ExecFileOpen(const ScriptRecord& /*r*/, int /*channel*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecFileRead(const ScriptRecord& /*r*/, int /*channel*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecFileWrite(const ScriptRecord& /*r*/, int /*channel*/) { return ReportLineError("この命令はまだ使用できません"); }
int16_t ExecFileClose(const ScriptRecord& /*r*/, int /*channel*/) { return ReportLineError("この命令はまだ使用できません"); }

void CloseOpenChannels() {}

} // namespace vk
