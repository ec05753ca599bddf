// Invariants stated in code.
//
// VK_ASSERT(condition) states what must hold at a seam of the program (a
// load that ends, a step that starts, a run that is reset, the fast loop's
// entry and exit). Where assertions are on, a condition that is false
// prints the condition, its file and line on standard error and aborts;
// where they are off, the condition is not evaluated at all (it may then
// call functions that only such builds define).
//
// Assertions are on in builds without NDEBUG (Debug) and wherever
// VELKOR_ASSERTIONS is 1 (the sanitizer and fuzz builds set it); release
// builds (NDEBUG) compile them out. VK_ASSERTIONS tells code that exists
// only to be asserted whether to build itself.
#pragma once

#if defined(VELKOR_ASSERTIONS)
#define VK_ASSERTIONS VELKOR_ASSERTIONS
#elif defined(NDEBUG)
#define VK_ASSERTIONS 0
#else
#define VK_ASSERTIONS 1
#endif

#if VK_ASSERTIONS
#include <cstdio>
#include <cstdlib>

namespace vk {

[[noreturn]] inline void AssertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace vk

#define VK_ASSERT(condition) ((condition) ? static_cast<void>(0) : ::vk::AssertionFailed(#condition, __FILE__, __LINE__))
#else
#define VK_ASSERT(condition) static_cast<void>(0)
#endif
