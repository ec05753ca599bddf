// Fuzz target: one assignment line of any bytes, run twice over the same
// starting variables. The evaluator must never write past a variable,
// must keep every stored number at 0 or more, and must give the same
// outcome on the second run of the record as on the first (the second
// may come from whatever the interpreter remembers of the line).
//
// Input: 19 bytes of starting state (nine numbers, one seed byte for the
// texts), then the line; the line is cut as the loader would cut it.
#include <cstdint>
#include <cstring>

#include "compiler/compiler.h"
#include "fuzz/harness.h"
#include "interp/executor.h"

namespace {

struct Outcome {
    int16_t result;
    int16_t pc;
    int16_t nums[vk::VarCount];
    char vars[vk::VarCount][vk::TextSize];
};

void Capture(Outcome& o, int16_t result) {
    o.result = result;
    o.pc = vk::workArea->pc;
    memcpy(o.nums, vk::workArea->nums, sizeof o.nums);
    memcpy(o.vars, vk::workArea->vars, sizeof o.vars);
}

void StartState(const uint8_t* state) {
    vk::WorkArea* w = vk::workArea;
    for (int i = 1; i < vk::VarCount; ++i) w->nums[i] = int16_t((state[2 * i - 2] | state[2 * i - 1] << 8) & 0x7fff);
    // Texts of every length up to the limit, so appending meets the cut.
    for (int i = 0; i < vk::VarCount; ++i) {
        size_t n = (size_t(state[18]) * size_t(i + 1) * 37) % size_t(vk::MaxTextLength + 1);
        memset(w->vars[i], 'a' + i, n);
        w->vars[i][n] = '\0';
    }
    w->ifDepth = 0;
    w->gosubDepth = 0;
    w->pc = 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (!vk::CreateWorkArea()) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 19) return -1;
    const uint8_t* state = data;
    data += 19;
    size -= 19;

    char line[vk::LineReadSize];
    size_t n = 0;
    while (n < size && n < size_t(vk::MaxLineLength) && data[n] != '\0' && data[n] != '\n') {
        line[n] = char(data[n]);
        ++n;
    }
    line[n] = '\0';

    // A fresh load of one line.
    vk::WorkArea* w = vk::workArea;
    w->slotCount = vk::FirstLiteralSlot;
    w->poolUsed = 0;
    w->parseLevel = 1;
    vk::ScriptRecord record;
    if (int(vk::CompileLine(line, &record)) != 0 || record.code != int16_t(vk::Command::Assign)) return -1;
    w->records[0] = record;
    w->recordCount = 1;
    vk::DeriveFromRecords();

    vk::fuzz::ResetFrontEnd();
    Outcome first, second;
    memset(&first, 0, sizeof first);
    memset(&second, 0, sizeof second);
    StartState(state);
    Capture(first, vk::ExecuteStep());
    vk::fuzz::CheckWorkArea();
    StartState(state);
    Capture(second, vk::ExecuteStep());
    vk::fuzz::CheckWorkArea();
    if (memcmp(&first, &second, sizeof first) != 0) __builtin_trap();
    return 0;
}
