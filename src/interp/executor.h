// The step executor: one record per call.
#pragma once

#include <cstdint>

#include "compiler/workarea.h"

namespace vk {

// Executes the record at pc and returns a StepResult. Past the last record
// it shows the end-of-script box and returns StepStop.
int16_t ExecuteStep();

// Puts the run-time state into its start state; argument becomes @var0.
void ResetRun(const char* argument);

// First @label whose name equals name (ASCII case folded); leaves pc on it,
// or at recordCount when there is none.
bool FindLabel(const char* name);

// Sets a text variable, cutting the text to 255 bytes.
void SetVar(int n, const char* text);

// Steps counted since start (for --trace and bounded runs); each ExecuteStep adds one.
extern uint64_t stepCount;

} // namespace vk
