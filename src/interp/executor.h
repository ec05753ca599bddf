// The step executor: one record per call.
#pragma once

#include <cstdint>

#include "compiler/workarea.h"

namespace vk {

// Executes the record at pc and returns a StepResult. Past the last record
// it shows the end-of-script box and returns StepStop.
int16_t ExecuteStep();

// Executes steps one after another while they return StepContinue, *running
// stays 1 and the front end's message hint stays clear (frontend/
// window.h), without a call per step: the records in the forms the load
// decoded (FastStep, compiler/fastkinds.def) where it can, each other step
// through ExecuteStep's own frame. Running and the hint are looked at
// after every step that goes through its handler or moves back (a loop, a
// jump); a run of steps that only move forward ends within MaxRecords
// steps anyway, so a message still waits no more than a few microseconds.
// When the hint is set or *running is not 1 at the call, exactly one step
// is taken, in its decoded form where it has one. Returns the result of
// the last step and its record index in *lastPc.
int16_t ExecuteSteps(const uint16_t* running, int16_t* lastPc);

// Puts the run-time state into its start state; argument becomes @var0.
void ResetRun(const char* argument);

// First @label whose name equals name (ASCII case folded); leaves pc on it,
// or at recordCount when there is none.
bool FindLabel(const char* name);

// Sets a text variable, cutting the text to 255 bytes.
void SetVar(int n, const char* text);

// Steps counted since start (for --trace and bounded runs); each ExecuteStep adds one.
extern uint64_t stepCount;

// The box of an error tied to a script line, load-time and run-time alike:
// "<message> 行番号:<line>", caption "VKS", stop icon. The message is a
// program text (UTF-8). A reason (UTF-8, one line: what a library said of
// its failure) is shown as a second line under it.
void ShowLineError(const char* message, int16_t line, const char* reason = nullptr);

// A front end's own report of a script's errors, besides their boxes
// (velkor-cli writes them to standard error for editors and terminals).
// When set, it is called for every load error (by ShowLoadError) and every
// run-time line error (by ReportLineError) before the box, with the
// script's path (UTF-8), the line (0 for an error tied to no line: a file
// that cannot be opened or holds no line) and the box's message (UTF-8).
extern void (*scriptErrorHook)(const char* path, int16_t line, const char* message);

} // namespace vk
