// Our own INI profile format: editing a profile's text in memory.
//
// A profile is lines ending in LF or CR LF (a UTF-8 byte order mark before
// the first is skipped). A line whose first non-blank byte is "[" and that
// holds a "]" heads a section, named by the text between them. A line whose
// first non-blank byte is ";" is a comment. Any
// other line holding "=" is an entry, split at its first "=" into key and
// value; lines before the first header and lines without "=" belong to no
// entry. Blanks here are space, tab, CR and Ctrl-Z; names and values are
// trimmed of them.
//
// Matching: section and key names compare without regard to ASCII case;
// the first of duplicate sections, and the first of duplicate keys in that
// section, is the one read, written and erased. With dbcs set, the text is
// CP932: a lead byte and the byte after it form one character, so a trail
// byte that equals "]" or a letter is neither a delimiter nor case-folded.
//
// Editing keeps every line it does not touch byte for byte. A new key goes
// after the last non-blank line of its section, a new section at the end
// of the text with no blank line before it; lines written end in CR LF. A
// write to an existing key keeps the line up to its value and its line end,
// and replaces what lies between. Erasing the last key of a section keeps the section's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk::ini {

// The value of key in section with one outer pair of double or single
// quotes removed, cut to size - 1 bytes; empty when there is no such entry.
// Returns true when the entry exists.
bool Get(std::string_view text, std::string_view section, std::string_view key, bool dbcs,
         char* value, size_t size);

// Where each entry that Get finds lies in one text, for reading many keys
// of an unchanged profile without scanning it: an open-addressing table of
// the first of each section and of the first of each key in it, keyed by a
// hash of the folded names. Built by BuildIndex; its vectors keep their
// storage when it is built again.
struct Index {
    struct Slot {
        uint32_t hash;
        uint32_t line;   // the line's first byte + 1; 0 for an empty slot
        uint32_t header; // the section's header line's first byte (entries)
        bool entry;      // an entry, else a section header
    };
    std::vector<Slot> slots; // a power of two, at most half of them filled
    bool built = false;
    bool dbcs = false;
};

void BuildIndex(std::string_view text, bool dbcs, Index& index);

// Get over an index built from the same text with the same dbcs.
bool IndexedGet(std::string_view text, const Index& index, std::string_view section,
                std::string_view key, char* value, size_t size);

// The edits. Each returns true when it changed the text; Set refuses (false,
// text unchanged) an empty section or key name. A value is written up to its
// first CR or LF, so it cannot break the profile into extra lines.
bool Set(std::string& text, std::string_view section, std::string_view key, std::string_view value,
         bool dbcs);
bool RemoveKey(std::string& text, std::string_view section, std::string_view key, bool dbcs);
bool RemoveSection(std::string& text, std::string_view section, bool dbcs);

} // namespace vk::ini
