// The box and the front end's report of an error tied to a script line.
#include <cstdio>

#include "common/texts.h"
#include "compiler/workarea.h"
#include "frontend/dialogs.h"
#include "interp/executor.h"

namespace vk {

void (*scriptErrorHook)(const char* path, int16_t line, const char* message) = nullptr;

void ShowLineError(const char* message, int16_t line) {
    // UTF-8 messages are longer than their Shift-JIS originals: room for
    // any of the program's texts.
    char text[2 * TextSize];
    snprintf(text, sizeof text, Text(TextId::LineError), message, int(line));
    frontend::ShowBox(text, frontend::BoxIcon::Stop);
}

} // namespace vk
