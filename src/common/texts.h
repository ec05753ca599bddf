// The program's own texts in Japanese and in English.
//
// Every text the program shows of its own (the messages of its boxes, the
// line errors, the captions and buttons of its dialogs, the system menu's
// commands and the about box) is one row of texts.def, which gives both
// languages side by side; the code names a text by its row and Text()
// gives it in the language chosen. Japanese is the default, so a front end
// that never chooses shows exactly the texts it always did. A script's own
// texts are never translated. All texts are UTF-8.
//
// Adding a text: one row in texts.def, then Text(TextId::Name) where it is
// shown.
#pragma once

#include <cstdint>

namespace vk {

enum class Language : uint8_t { Japanese, English };

enum class TextId : uint16_t {
#define VK_TEXT(name, japanese, english) name,
#include "common/texts.def"
#undef VK_TEXT
};

constexpr int TextCount = 0
#define VK_TEXT(name, japanese, english) +1
#include "common/texts.def"
#undef VK_TEXT
    ;

// The language of Text(); a front end sets it once, before anything is shown.
extern Language language;

// The text in the chosen language.
const char* Text(TextId id);
// The text in a given language.
const char* TextIn(TextId id, Language in);
// The row's name ("BadCommand"), for tests and listings.
const char* TextName(TextId id);

// The language a name asks for: "ja" or "en", in any case, alone or
// followed by a region or encoding ("en_US.UTF-8", "ja-JP"). False, with
// *out unchanged, for any other name.
bool LanguageNamed(const char* name, Language* out);

} // namespace vk
