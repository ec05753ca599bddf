// Fuzz target: our own ZIP and LZH readers (those of the Windows
// libraries). The input is an archive (the first byte picks LZH or ZIP);
// it is listed and tested through the libraries' whole request path. Every
// call must end with a known result and a terminated report of its size,
// whose only control characters are its line ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/archiver.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

const char* ArchivePath() {
    static char path[64] = "";
    if (path[0] == '\0') {
        snprintf(path, sizeof path, "/tmp/velkor-fuzz-archive-XXXXXX");
        int fd = mkstemp(path);
        Require(fd >= 0);
        close(fd);
        atexit([] { unlink(ArchivePath()); });
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vk::arc;
    if (size < 1 || size > 1 << 20) return -1;
    const char* path = ArchivePath();
    FILE* file = fopen(path, "wb");
    Require(file != nullptr);
    Require(fwrite(data + 1, 1, size - 1, file) == size - 1);
    fclose(file);
    bool lzh = (data[0] & 1) != 0;
    for (const char* key : {"l", "t"}) {
        char command[128];
        snprintf(command, sizeof command, lzh ? "%s %s" : "-%s %s", key, path);
        static char report[2048];
        memset(report, 'Z', sizeof report);
        int16_t result = RunCommandLine(command, lzh ? ParseLhaCommand : ParseUnzipCommand,
                                        lzh ? Format::Lha : Format::Zip, report, sizeof report);
        Require(result >= ResultOk && result <= ResultUsage);
        Require(memchr(report, '\0', sizeof report) != nullptr);
        // No name can forge a line: the only control character is the line end.
        for (const char* c = report; *c != '\0'; ++c) Require(uint8_t(*c) >= 0x20 ? *c != 0x7F : *c == '\n');
    }
    return 0;
}
