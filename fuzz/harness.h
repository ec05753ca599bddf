// Shared pieces of the fuzz targets: the answering front end, the
// in-memory file system that confines a fuzzed run, and the checks of the
// state block's invariants that every target applies after each input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk::fuzz {

// Traps unless text holds a NUL within its first max bytes.
void CheckText(const char* text, size_t max);

// A command's argument rule, as commands.def gives it.
struct CommandRule {
    int minTokens;
    int maxTokens;
    const char* kinds;
};
const CommandRule& RuleOf(int code);

// Traps when the WorkArea breaks one of its invariants: the table sizes,
// every slot text inside the pool or the variables and NUL-terminated,
// every record's operands of the kinds its command takes.
void CheckWorkArea();

// The front end's answers start over from the first.
void ResetFrontEnd();

// The in-memory file system: "/" with the directories /scratch (the
// current directory) and /profiles, and nothing else. Every file command
// of a fuzzed run lands here; nothing reaches the host's disk.
void ResetFiles();
// Creates or replaces a file; false when the table is full.
bool PutFile(const char* path, const void* data, size_t n);
// Handles left open (each must be closed by the end of a run).
int OpenFileCount();

} // namespace vk::fuzz
