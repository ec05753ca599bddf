// The page's interpreter, in a Web Worker: one run of a script, called by
// worker.js once the script and the sample files are in the in-memory
// file system. The worker is made afresh for each run (Stop ends it).
#include <emscripten.h>
#include <sys/stat.h>

#include <string>

#include "common/texts.h"
#include "compiler/workarea.h"
#include "frontend/dialogs.h"
#include "frontend/web/page.h"
#include "frontend/window.h"
#include "platform/encoding.h"
#include "platform/files.h"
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

// Rewrites the UTF-8 file at path in CP932, for a script that is to be
// run as a CP932 script (the editor holds UTF-8). 1 done, 0 failed.
extern "C" EMSCRIPTEN_KEEPALIVE int VelkorRecodeToCp932(const char* path) {
    platform::FileHandle in = platform::OpenFile(path, platform::OpenFor::Read);
    if (in == platform::NoFile) return 0;
    std::string text;
    char block[4096];
    intptr_t got;
    while ((got = platform::ReadFile(in, block, sizeof block)) > 0) text.append(block, size_t(got));
    platform::CloseFile(in);
    if (got < 0) return 0;
    // CP932 takes no more bytes than UTF-8 for any character.
    std::string cp932(text.size() + 1, '\0');
    size_t n = platform::Utf8ToCp932(text.data(), text.size(), cp932.data(), cp932.size());
    platform::FileHandle out = platform::OpenFile(path, platform::OpenFor::Write);
    if (out == platform::NoFile) return 0;
    bool ok = n == 0 || platform::WriteFile(out, cp932.data(), n) == 1;
    return platform::CloseFile(out) == 1 && ok ? 1 : 0;
}

int main() { return 0; }
