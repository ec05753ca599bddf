// Editing INI profiles in memory.
#include "commands/inifile.h"

#include <cstring>

namespace vk::ini {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\x1a'; }

bool IsLeadByte(char c, bool dbcs) {
    auto b = static_cast<unsigned char>(c);
    return dbcs && ((b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc));
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Names compare without regard to ASCII case; the trail byte of a
// double-byte character compares exactly.
bool SameName(std::string_view a, std::string_view b, bool dbcs) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (IsLeadByte(a[i], dbcs) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

// First position of c in s outside double-byte characters, or npos.
size_t Find(std::string_view s, char c, bool dbcs) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (IsLeadByte(s[i], dbcs)) ++i;
        else if (s[i] == c) return i;
    }
    return std::string_view::npos;
}

enum class Kind { Other, Header, Entry };

// One line of the text and what it says.
struct Line {
    size_t start;      // first byte
    size_t end;        // after its LF (or the end of the text)
    bool ended;        // it has an LF
    bool blank;        // nothing but blanks
    Kind kind;
    std::string_view name;  // section or key name, trimmed
    size_t valueStart;      // entries: the trimmed value's first byte
    size_t valueEnd;        //          and the byte after it
    size_t contentEnd;      // before the line's CR LF or LF
};

Line ReadLine(std::string_view text, size_t start, bool dbcs) {
    Line line{};
    line.start = start;
    size_t lf = text.find('\n', start);
    line.ended = lf != std::string_view::npos;
    line.end = line.ended ? lf + 1 : text.size();
    std::string_view content = text.substr(start, (line.ended ? lf : text.size()) - start);
    if (start == 0 && content.substr(0, 3) == "\xef\xbb\xbf") { // a UTF-8 byte order mark
        content.remove_prefix(3);
        start = 3;
    }
    line.contentEnd = start + content.size();
    if (line.ended && line.contentEnd > start && text[line.contentEnd - 1] == '\r') --line.contentEnd;
    std::string_view body = Trim(content);
    line.blank = body.empty();
    line.kind = Kind::Other;
    if (body.empty() || body.front() == ';') return line;
    if (body.front() == '[') {
        std::string_view inner = body.substr(1);
        size_t close = Find(inner, ']', dbcs);
        if (close != std::string_view::npos) {
            line.kind = Kind::Header;
            line.name = Trim(inner.substr(0, close));
            return line;
        }
    }
    size_t eq = Find(content, '=', dbcs);
    if (eq == std::string_view::npos) return line;
    line.kind = Kind::Entry;
    line.name = Trim(content.substr(0, eq));
    std::string_view value = content.substr(eq + 1);
    size_t lead = 0;
    while (lead < value.size() && IsBlank(value[lead])) ++lead;
    std::string_view trimmed = Trim(value);
    line.valueStart = start + eq + 1 + lead;
    line.valueEnd = line.valueStart + trimmed.size();
    return line;
}

// Where a section and one of its keys lie in the text.
struct Place {
    bool sectionFound;
    Line header;        // the section's header line
    size_t sectionEnd;  // start of the next header, or the end of the text
    Line lastFilled;    // the section's last non-blank line (the header when none)
    bool keyFound;
    Line entry;         // the key's line
};

Place Locate(std::string_view text, std::string_view section, std::string_view key, bool dbcs) {
    Place p{};
    p.sectionEnd = text.size();
    bool inside = false;
    for (size_t pos = 0; pos < text.size();) {
        Line line = ReadLine(text, pos, dbcs);
        pos = line.end;
        if (line.kind == Kind::Header) {
            if (inside) {
                p.sectionEnd = line.start;
                break;
            }
            if (SameName(line.name, section, dbcs)) {
                inside = true;
                p.sectionFound = true;
                p.header = line;
                p.lastFilled = line;
            }
            continue;
        }
        if (!inside) continue;
        if (!line.blank) p.lastFilled = line;
        if (!p.keyFound && !key.empty() && line.kind == Kind::Entry &&
            SameName(line.name, key, dbcs)) {
            p.keyFound = true;
            p.entry = line;
        }
    }
    return p;
}

// An entry's value with one outer pair of quotes removed, cut to size - 1 bytes.
void CopyValue(std::string_view text, const Line& entry, char* value, size_t size) {
    std::string_view v = text.substr(entry.valueStart, entry.valueEnd - entry.valueStart);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    size_t n = v.size() < size - 1 ? v.size() : size - 1;
    memcpy(value, v.data(), n);
    value[n] = '\0';
}

std::string_view UpToLineBreak(std::string_view s) {
    size_t n = s.find_first_of("\r\n");
    return n == std::string_view::npos ? s : s.substr(0, n);
}

} // namespace

bool Get(std::string_view text, std::string_view section, std::string_view key, bool dbcs,
         char* value, size_t size) {
    if (size == 0) return false;
    value[0] = '\0';
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty()) return false;
    Place p = Locate(text, section, key, dbcs);
    if (!p.keyFound) return false;
    CopyValue(text, p.entry, value, size);
    return true;
}

namespace {

// FNV-1a over a name as SameName compares it: letters folded, but not the
// trail byte of a double-byte character.
uint32_t NameHash(std::string_view name, bool dbcs, uint32_t h = 2166136261u) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (IsLeadByte(name[i], dbcs) && i + 1 < name.size()) {
            h = (h ^ uint8_t(name[i])) * 16777619u;
            ++i;
            h = (h ^ uint8_t(name[i])) * 16777619u;
        } else {
            h = (h ^ uint8_t(Fold(name[i]))) * 16777619u;
        }
    }
    return h;
}

// An entry's hash: its section's, then a separator no name holds, then the key.
uint32_t EntryHash(uint32_t sectionHash, std::string_view key, bool dbcs) {
    return NameHash(key, dbcs, (sectionHash ^ 0x100u) * 16777619u);
}

// The slot holding the section or entry named so, or the empty slot where
// it would go.
size_t Probe(std::string_view text, const std::vector<Index::Slot>& slots, bool entry,
             uint32_t hash, std::string_view section, std::string_view key, bool dbcs) {
    size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Index::Slot& s = slots[i];
        if (s.line == 0) return i;
        if (s.hash != hash || s.entry != entry) continue;
        size_t header = entry ? s.header : s.line - 1;
        if (!SameName(ReadLine(text, header, dbcs).name, section, dbcs)) continue;
        if (entry && !SameName(ReadLine(text, s.line - 1, dbcs).name, key, dbcs)) continue;
        return i;
    }
}

} // namespace

void BuildIndex(std::string_view text, bool dbcs, Index& index) {
    size_t lines = 1;
    for (const char* p = text.data(); (p = static_cast<const char*>(
                                           memchr(p, '\n', size_t(text.data() + text.size() - p)))) != nullptr;
         ++p)
        ++lines;
    size_t size = 16;
    while (size < 2 * lines) size *= 2;
    index.slots.assign(size, Index::Slot{});
    index.dbcs = dbcs;
    index.built = true;
    // The section the lines belong to: its hash and header, or none when
    // they are outside every section or in a repeated one.
    bool live = false;
    uint32_t sectionHash = 0;
    size_t header = 0;
    std::string_view sectionName;
    for (size_t pos = 0; pos < text.size();) {
        Line line = ReadLine(text, pos, dbcs);
        pos = line.end;
        if (line.kind == Kind::Header) {
            sectionHash = NameHash(line.name, dbcs);
            Index::Slot& s = index.slots[Probe(text, index.slots, false, sectionHash, line.name, {}, dbcs)];
            live = s.line == 0;
            if (live) s = {sectionHash, uint32_t(line.start + 1), 0, false};
            header = line.start;
            sectionName = line.name;
            continue;
        }
        if (!live || line.kind != Kind::Entry) continue;
        uint32_t hash = EntryHash(sectionHash, line.name, dbcs);
        Index::Slot& s = index.slots[Probe(text, index.slots, true, hash, sectionName, line.name, dbcs)];
        if (s.line == 0) s = {hash, uint32_t(line.start + 1), uint32_t(header), true};
    }
}

bool IndexedGet(std::string_view text, const Index& index, std::string_view section,
                std::string_view key, char* value, size_t size) {
    if (size == 0) return false;
    value[0] = '\0';
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty()) return false;
    bool dbcs = index.dbcs;
    uint32_t hash = EntryHash(NameHash(section, dbcs), key, dbcs);
    const Index::Slot& s = index.slots[Probe(text, index.slots, true, hash, section, key, dbcs)];
    if (s.line == 0) return false;
    CopyValue(text, ReadLine(text, s.line - 1, dbcs), value, size);
    return true;
}

bool Set(std::string& text, std::string_view section, std::string_view key, std::string_view value,
         bool dbcs) {
    section = UpToLineBreak(Trim(section));
    key = UpToLineBreak(Trim(key));
    value = UpToLineBreak(value);
    if (section.empty() || key.empty()) return false;
    Place p = Locate(text, section, key, dbcs);
    if (p.keyFound) {
        // The old value goes with the blanks after it; the line's end stays.
        size_t at = p.entry.valueStart;
        size_t old = p.entry.contentEnd - at;
        if (text.compare(at, old, value) == 0) return false;
        text.replace(at, old, value);
        return true;
    }
    std::string line;
    line.append(key).append("=").append(value).append("\r\n");
    if (p.sectionFound) {
        size_t at = p.lastFilled.end;
        if (!p.lastFilled.ended) line.insert(0, "\r\n");
        text.insert(at, line);
        return true;
    }
    if (!text.empty() && text.back() != '\n') text.append("\r\n");
    text.append("[").append(section).append("]\r\n").append(line);
    return true;
}

bool RemoveKey(std::string& text, std::string_view section, std::string_view key, bool dbcs) {
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty()) return false;
    Place p = Locate(text, section, key, dbcs);
    if (!p.keyFound) return false;
    text.erase(p.entry.start, p.entry.end - p.entry.start);
    return true;
}

bool RemoveSection(std::string& text, std::string_view section, bool dbcs) {
    section = Trim(section);
    if (section.empty()) return false;
    Place p = Locate(text, section, {}, dbcs);
    if (!p.sectionFound) return false;
    text.erase(p.header.start, p.sectionEnd - p.header.start);
    return true;
}

} // namespace vk::ini
