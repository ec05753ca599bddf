// The table of the program's texts: both languages on every row, English
// free of Japanese, formats that agree, and the names a language goes by.
#include <gtest/gtest.h>

#include <string>

#include "common/texts.h"

namespace vk {
namespace {

// The conversions of a printf format, in order ("%s%d" for "%s (line %d)").
std::string Conversions(const char* format) {
    // Only the single character after each '%' is kept, so "%5d" would give "%5", and "%%" counts
    // as a conversion too.
    std::string found;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        // A lone '%' at the end stops the scan here; going on, the loop's own step would move past
        // the terminator.
        if (*p == '\0') break;
        found += '%';
        found += *p;
    }
    return found;
}

bool Ascii(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up are negative, so without the cast this test
        // would never be true.
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    }
    return true;
}

TEST(Texts, EveryRowHasBothLanguagesAndEnglishIsAscii) {
    for (int i = 0; i < TextCount; ++i) {
        TextId id = static_cast<TextId>(i);
        SCOPED_TRACE(TextName(id));
        const char* japanese = TextIn(id, Language::Japanese);
        const char* english = TextIn(id, Language::English);
        EXPECT_NE(japanese[0], '\0');
        EXPECT_NE(english[0], '\0');
        EXPECT_TRUE(Ascii(english)) << english;
        // Order counts as well as kind: "%s%d" against "%d%s" fails, since both languages are
        // formatted with the same arguments.
        EXPECT_EQ(Conversions(japanese), Conversions(english));
    }
}

TEST(Texts, TextFollowsTheChosenLanguage) {
    language = Language::English;
    EXPECT_STREQ(Text(TextId::GotoNoLabel), "No such label (@goto)");
    // The chosen language is a global, and the test ends with Japanese still set.
    language = Language::Japanese;
    EXPECT_STREQ(Text(TextId::GotoNoLabel), "ﾗﾍﾞﾙがありません(@goto)");
}

TEST(Texts, LanguageNames) {
    struct Case {
        const char* name;
        bool known;
        Language language;
    };
    const Case cases[] = {
        {"en", true, Language::English},       {"EN", true, Language::English},
        {"en_US.UTF-8", true, Language::English}, {"en-GB", true, Language::English},
        {"ja", true, Language::Japanese},       {"ja_JP", true, Language::Japanese},
        {"", false, Language::Japanese},        {"e", false, Language::Japanese},
        {"english", false, Language::Japanese}, {"de", false, Language::Japanese},
        {"C", false, Language::Japanese},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For an unknown name the call must return false with got still at this starting value.
        // "en_US.UTF-8" is known despite its suffix, yet "english" is not, so beginning with "en"
        // is not enough.
        Language got = Language::Japanese;
        EXPECT_EQ(LanguageNamed(c.name, &got), c.known);
        EXPECT_EQ(got, c.language);
    }
}

} // namespace
} // namespace vk
