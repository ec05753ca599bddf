// Where large static buffers live.
#pragma once

// A buffer that a start does not touch (a large one, or one that only some
// runs use) is kept apart from the small statics, in the large zero-filled
// section that the linker places after the others: the small ones then
// share a few pages, and a start touches (and the kernel fills) only those.
#if defined(__ELF__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VK_LARGE_BUFFER __attribute__((section(".lbss")))
#else
#define VK_LARGE_BUFFER
#endif
