// Fuzz target: a script file of any bytes is loaded, and checked with the
// same compiler that --check uses; a load that chooses the encoding must
// choose the one its bytes call for. The bytes go to a real file in a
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

void CountReport(vk::LoadResult error, void* ctx) {
    vk::fuzz::CheckText(vk::LoadErrorMessage(error.code), 4096);
    int* errors = static_cast<int*>(ctx);
    if (error.line < 0) __builtin_trap();
    ++*errors;
}

// Strict UTF-8, written out from the table of well-formed sequences: no
// overlong forms, no surrogates, nothing above U+10FFFF, nothing cut off.
bool WellFormedUtf8(const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n;) {
        uint8_t c = b[i];
        size_t more;
        uint8_t low = 0x80, high = 0xBF;
        if (c < 0x80) more = 0;
        else if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c == 0xE0) more = 2, low = 0xA0;
        else if (c == 0xED) more = 2, high = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) more = 2;
        else if (c == 0xF0) more = 3, low = 0x90;
        else if (c == 0xF4) more = 3, high = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3) more = 3;
        else return false;
        if (more > n - i - 1) return false;  // cut off at the end
        for (size_t k = 1; k <= more; ++k) {
            uint8_t d = b[i + k];
            if (d < (k == 1 ? low : 0x80) || d > (k == 1 ? high : 0xBF)) return false;
        }
        i += more + 1;
    }
    return true;
}

// The encoding a load must choose for these bytes when asked to choose.
vk::ScriptEncoding ExpectedEncoding(const uint8_t* data, size_t size) {
    const void* ctrlZ = memchr(data, 0x1A, size);
    if (ctrlZ != nullptr) size = size_t(static_cast<const uint8_t*>(ctrlZ) - data);
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) return vk::ScriptEncoding::Utf8;
    bool high = false;
    for (size_t i = 0; i < size; ++i) high = high || data[i] >= 0x80;
    if (!high) return vk::DefaultEncoding();
    return WellFormedUtf8(data, size) ? vk::ScriptEncoding::Utf8 : vk::ScriptEncoding::Cp932;
}

// Every line the load read is shown as the file holds it: its bytes lie
// at its offset, hold no line feed, and the lines come in file order, one
// after another.
void CheckLines(const uint8_t* data, size_t size) {
    const vk::WorkArea& w = *vk::workArea;
    if (w.lineCount < 0 || w.lineCount > vk::MaxRecords + 1) __builtin_trap();
    size_t after = 0;
    for (int line = 1; line <= w.lineCount; ++line) {
        vk::LineBytes b = vk::LineText(w, line);
        if (b.offset < after || b.offset + b.length > size) __builtin_trap();
        if (memcmp(b.text, data + b.offset, b.length) != 0) __builtin_trap();
        if (memchr(b.text, '\n', b.length) != nullptr) __builtin_trap();
        after = b.offset + b.length;
    }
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

    int loaded = vk::LoadScript(scriptFile).code == vk::LoadError::None;
    if (vk::encodingChoice == vk::EncodingChoice::Auto && vk::scriptEncoding != ExpectedEncoding(data, size))
        __builtin_trap();
    vk::fuzz::CheckWorkArea();
    if (loaded && vk::workArea->recordCount == 0) __builtin_trap();  // success means at least one line
    if (loaded && vk::workArea->pc != vk::workArea->recordCount) __builtin_trap();
    CheckLines(data, size);

    int errors = 0;
    vk::LoadResult first = vk::LoadScript(scriptFile, CountReport, &errors);
    if ((first.code == vk::LoadError::None) != (errors == 0)) __builtin_trap();
    // A script that loads has no error that --check would report.
    if (loaded && errors != 0) __builtin_trap();
    return 0;
}
