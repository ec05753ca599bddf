// The page's interpreter, in a Web Worker: one run of a script, called by
// worker.js once the script and the sample files are in the in-memory
// file system. The worker is made afresh for each run (Stop ends it).
#include <emscripten.h>
#include <sys/stat.h>

#include "common/texts.h"
#include "compiler/workarea.h"
#include "frontend/dialogs.h"
#include "frontend/web/page.h"
#include "frontend/window.h"
#include "shell/shell.h"

using namespace vk;

// Runs the command line (as velkor-cli's words, joined by blanks) with the
// answers text (given 0: the page answers) in the language named by lang
// (empty: the default). Returns the exit status velkor-cli would give.
extern "C" EMSCRIPTEN_KEEPALIVE int VelkorRun(const char* line, const char* answers, int given,
                                              const char* lang) {
    // The C library here starts with a mask of 0777, which would leave
    // every new file unreadable (profiles, copies); a system's usual mask.
    umask(022);
    LanguageNamed(lang, &language);
    web::SetAnswers(answers, given != 0);
    SetCommandLine(line);
    if (CreateWorkArea() != 1) {
        frontend::ShowBox(Text(TextId::NoMemory), frontend::BoxIcon::Stop);
        return 2;
    }
    frontend::PostShellMessage(UM_COMMANDLINE, 0);
    while (!web::WindowDestroyed() && frontend::PumpOneMessage()) {
    }
    if (!web::WindowDestroyed() && ShellDispatch(MsgClose, 0) == 0) frontend::DestroyMainWindow();
    return RunExitStatus();
}

int main() { return 0; }
