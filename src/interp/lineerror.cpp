// The box and the front end's report of an error tied to a script line.
#include <cstdio>

#include "common/encoding.h"
#include "common/texts.h"
#include "compiler/workarea.h"
#include "frontend/dialogs.h"
#include "interp/executor.h"

namespace vk {

void (*scriptErrorHook)(const char* path, int16_t line, const char* message) = nullptr;

void ShowLineError(const char* message, int16_t line, const char* reason) {
    // UTF-8 messages are longer than their Shift-JIS originals: room for
    // any of the program's texts, and a reason of a text's length.
    char text[3 * TextSize];
    int n = snprintf(text, sizeof text, Text(TextId::LineError), message, int(line));
    if (reason != nullptr && reason[0] != '\0' && n > 0 && size_t(n) + 1 < sizeof text) {
        text[n] = '\n';
        CopyUtf8(reason, text + n + 1, sizeof text - size_t(n) - 1);
    }
    frontend::ShowBox(text, frontend::BoxIcon::Stop);
}

} // namespace vk
