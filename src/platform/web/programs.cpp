// Programs and the desktop's windows in the browser: there are none. A
// launch fails and a window is never found, as on a system without them,
// and the page's transcript gets a line that says why.
#include "platform/programs.h"

#include <emscripten.h>

#include <cstdio>

namespace vk::platform {

namespace {

// clang-format off
EM_JS(void, TellPage, (const char* what), {
    postMessage({type: "note", text: UTF8ToString(what)});
});
// clang-format on

void Tell(const char* what, const char* name) {
    char line[1200];
    snprintf(line, sizeof line, "note: the browser runs no programs and has no other windows (%s%s%s)", what,
             name[0] != '\0' ? " " : "", name);
    TellPage(line);
}

} // namespace

ProcessHandle LaunchProgram(const char* file, const char* /*parameters*/, const char* /*directory*/,
                            bool* waitable) {
    *waitable = false;
    Tell("program", file);
    return 0;
}

bool ProcessRunning(ProcessHandle /*p*/) { return false; }
void ReleaseProcess(ProcessHandle /*p*/) {}
intptr_t ProcessWaitDescriptor(ProcessHandle /*p*/) { return -1; }

int CloseWindowByName(const char* /*className*/, const char* title) {
    Tell("window", title);
    return 0;
}

int ShowWindowByName(const char* /*className*/, const char* title) {
    Tell("window", title);
    return 0;
}

int ActiveWindowTitle(char* buffer, size_t size) {
    if (size > 0) buffer[0] = '\0';
    Tell("active window", "");
    return 0;
}

} // namespace vk::platform
