// Fuzz target: a script file of any bytes is loaded, and checked with the
// same compiler that --check uses. The bytes go to a real file in a
// private scratch directory, read through the real stream and file layer.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "fuzz/harness.h"

namespace {

char scriptFile[256];

void IgnoreReport(int line, const char* message, void* ctx) {
    vk::fuzz::CheckText(message, 4096);
    int* errors = static_cast<int*>(ctx);
    if (line < 0) __builtin_trap();
    ++*errors;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // tmpfs when there is one: rewriting a file on a disk file system on
    // every input would make the disk, not the loader, the bottleneck.
    char dir[64];
    snprintf(dir, sizeof dir, "%s/velkor-fuzz-load-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (mkdtemp(dir) == nullptr) abort();
    snprintf(scriptFile, sizeof scriptFile, "%s/script.vks", dir);
    if (!vk::CreateWorkArea()) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = open(scriptFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) abort();
    if (write(fd, data, size) != ssize_t(size)) abort();
    close(fd);

    // The first byte picks how the encoding is chosen, so all three ways
    // meet every input; it stays part of the script.
    static const vk::EncodingChoice choices[] = {vk::EncodingChoice::Auto, vk::EncodingChoice::Cp932,
                                                 vk::EncodingChoice::Utf8};
    vk::encodingChoice = choices[size > 0 ? data[0] % 3 : 0];
    vk::fuzz::ResetFrontEnd();

    int loaded = vk::LoadScript(scriptFile);
    vk::fuzz::CheckWorkArea();
    if (loaded && vk::workArea->recordCount == 0) __builtin_trap();  // success means at least one line
    if (loaded && vk::workArea->pc != vk::workArea->recordCount) __builtin_trap();

    int errors = 0;
    int found = vk::CheckScript(scriptFile, IgnoreReport, &errors);
    if (found != errors) __builtin_trap();
    // A script that loads has no error that --check would report.
    if (loaded && found != 0) __builtin_trap();
    return 0;
}
