// The table of the program's texts.
#include "common/texts.h"

namespace vk {

Language language = Language::Japanese;

namespace {

struct TextRow {
    const char* name;
    const char* japanese;
    const char* english;
};

const TextRow rows[] = {
#define VK_TEXT(name, japanese, english) {#name, japanese, english},
#include "common/texts.def"
#undef VK_TEXT
};
static_assert(sizeof rows / sizeof rows[0] == TextCount);

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

} // namespace

const char* TextIn(TextId id, Language in) {
    const TextRow& row = rows[static_cast<uint16_t>(id)];
    return in == Language::English ? row.english : row.japanese;
}

const char* Text(TextId id) { return TextIn(id, language); }

const char* TextName(TextId id) { return rows[static_cast<uint16_t>(id)].name; }

bool LanguageNamed(const char* name, Language* out) {
    if (name == nullptr || name[0] == '\0' || name[1] == '\0') return false;
    char a = Lower(name[0]), b = Lower(name[1]);
    char after = name[2];
    if (after != '\0' && after != '_' && after != '-' && after != '.') return false;
    if (a == 'j' && b == 'a') {
        *out = Language::Japanese;
    } else if (a == 'e' && b == 'n') {
        *out = Language::English;
    } else {
        return false;
    }
    return true;
}

} // namespace vk
