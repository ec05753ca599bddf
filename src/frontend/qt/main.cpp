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
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/texts.h"
#include "frontend/bundle/bundle.h"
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

bool Set(const char* name) {
    const char* v = getenv(name);
    return v != nullptr && *v != '\0';
}

// Whether Qt's plugin for a window system is installed.
bool HavePlatformPlugin(const char* name) {
    QDir dir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !dir.entryList({QStringLiteral("libq%1*.so").arg(QLatin1String(name))}, QDir::Files).isEmpty();
}

bool CanReachX() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

// Chooses the window system before Qt does, which would abort without
// one: Wayland where its plugin is there, else X11 (under Wayland too,
// through its X server). False when there is neither.
bool ChooseDisplay() {
    if (Set("QT_QPA_PLATFORM")) return true; // the user's choice
    if (Set("WAYLAND_DISPLAY") && HavePlatformPlugin("wayland")) return true;
    if (Set("DISPLAY") && CanReachX()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    return false;
}

// Qt's own texts (the open-file dialog's labels, its buttons) in the
// program's language.
void TranslateQt(QApplication& app) {
    if (vk::language != vk::Language::Japanese) return;
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qt);
}

} // namespace

int main(int argc, char** argv) {
    // VELKOR_LANG chooses the language unless --lang does.
    vk::LanguageNamed(getenv("VELKOR_LANG"), &vk::language);
    std::string line;
    // The options first, so that --help and --version need no display.
    int status = ParseArguments(argc, argv, line);
    if (status >= 0) return status;
    if (!ChooseDisplay()) {
        fputs("velkor: no display: run velkor-cli for the terminal\n", stderr);
        return 2;
    }
    // Qt takes its own options (-style, -platform, ...) out of argv; the
    // words are read from what it leaves.
    QApplication app(argc, argv);
    line.clear();
    ParseArguments(argc, argv, line);
    TranslateQt(app);
    QApplication::setApplicationName(QStringLiteral("velkor"));
    QApplication::setDesktopFileName(QStringLiteral("velkor"));
    // Closing a dialog never ends the program: only the main window's
    // destruction does.
    QApplication::setQuitOnLastWindowClosed(false);
    // A bundle runs the script inside it, its words the argument.
    vk::bundle::Own own = vk::bundle::OpenOwnBundle();
    if (own.found == vk::bundle::Found::Damaged) {
        fprintf(stderr, "velkor: %s: the bundle is damaged: %s; nothing is run\n", own.path.c_str(), own.problem.c_str());
        return 2;
    }
    if (own.found == vk::bundle::Found::Bundle) line = vk::bundle::BundleCommandLine(own.path, line);
    vk::SetCommandLine(line.c_str());
    if (vk::qt::Start()) vk::qt::RunUntilDestroyed();
    return vk::RunExitStatus();
}
