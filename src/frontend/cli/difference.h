// The difference of two texts as a unified diff, for --expect.
#pragma once

#include <string>

namespace vk::difference {

// The unified diff (three lines of context) that turns text `before` into
// `after`, with the header lines "--- beforeName" and "+++ afterName";
// empty when the two hold the same lines. A text is split at its line
// feeds; a final line feed ends the last line and begins none. CR LF in
// `before` reads as a line feed, since expected transcripts may have been
// saved with either.
std::string Unified(const std::string& before, const std::string& after, const char* beforeName,
                    const char* afterName);

} // namespace vk::difference
