// velkor: runs scripts on the desktop, with real dialogs.
//
//   velkor [--lang ja|en] [--] [WORD]...
//
// The WORDs, joined by single blanks, are the program's command line, read
// as the Windows program reads its own: a script path, or /S:PATH ARGUMENT
// to run PATH with ARGUMENT in @var0 (a path with blanks in double quotes).
// The program stays until it is closed (終了, or a script's @quit), a
// drop-target script waiting for drops. Exit status: 0 when every run
// ended with @stop (or a drop-target script was loaded and nothing ran),
// 1 when a run ended in another way, 2 when no script could be loaded.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/texts.h"
#include "frontend/qt/qtfront.h"
#include "shell/shell.h"

namespace {

constexpr char Usage[] =
    "usage: velkor [--lang ja|en] [--] [WORD]...\n"
    "Runs a Velkor script on the desktop; the WORDs, joined by blanks, are the\n"
    "command line: a script path, or /S:PATH ARGUMENT to run PATH with ARGUMENT\n"
    "in @var0. Without one the program waits, its menu on its window and icon.\n"
    "\n"
    "  --lang ja|en    the language of the program's own texts\n"
    "                  (default: VELKOR_LANG, else ja)\n"
    "  -h, --help      show this text\n"
    "  -V, --version   show the version\n";

// Reads the options; returns -1 to go on, or the exit status. The words
// after them go into line.
int ParseArguments(int argc, char** argv, std::string& line) {
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            fputs(Usage, stdout);
            return 0;
        }
        if (strcmp(arg, "-V") == 0 || strcmp(arg, "--version") == 0) {
            printf("velkor %d.%d\n", vk::VersionMajor, vk::VersionMinor);
            return 0;
        }
        const char* value = nullptr;
        if (strcmp(arg, "--lang") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "velkor: missing value of --lang\n%s", Usage);
                return 2;
            }
            value = argv[++i];
        } else if (strncmp(arg, "--lang=", 7) == 0) {
            value = arg + 7;
        } else if (strncmp(arg, "--", 2) == 0) {
            fprintf(stderr, "velkor: unknown option: %s\n%s", arg, Usage);
            return 2;
        } else {
            break;
        }
        if (!vk::LanguageNamed(value, &vk::language)) {
            fprintf(stderr, "velkor: unknown language: %s\n%s", value, Usage);
            return 2;
        }
    }
    for (int first = i; i < argc; ++i) {
        if (i > first) line += ' ';
        line += argv[i];
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // VELKOR_LANG chooses the language unless --lang does.
    vk::LanguageNamed(getenv("VELKOR_LANG"), &vk::language);
    std::string line;
    int status = ParseArguments(argc, argv, line);
    if (status >= 0) return status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velkor"));
    QApplication::setDesktopFileName(QStringLiteral("velkor"));
    // Closing a dialog never ends the program: only the main window's
    // destruction does.
    QApplication::setQuitOnLastWindowClosed(false);
    vk::SetCommandLine(line.c_str());
    if (vk::qt::Start()) vk::qt::RunUntilDestroyed();
    return vk::RunExitStatus();
}
