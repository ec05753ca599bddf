// The tokenizer, the operand conversions and the string pool.
#include <functional>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "compiler_support.h"

namespace vk::test {
namespace {

using Tokens = CompilerTest;

std::vector<std::string> TokensOf(const char* text) {
    int n = Tokenize(text);
    std::vector<std::string> tokens;
    for (int i = 0; i < n && i < MaxTokens; ++i) tokens.push_back(workArea->tokens[i]);
    return tokens;
}

// The same split by the loader's variant, in place, with plain bytes in
// the slack after the NUL: none of them may reach a token.
std::vector<std::string> TokensWithSlackOf(const std::string& text) {
    std::string buffer = text + '\0' + std::string(TokenSlack, 'z');
    LineTokens facts;
    int n = TokenizeInPlace(buffer.data(), &facts);
    std::vector<std::string> tokens;
    for (int i = 0; i < n && i < MaxTokens; ++i) tokens.push_back(workArea->tokens[i]);
    return tokens;
}

TEST_F(Tokens, LinesSplitAtDelimitersOutsideQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"@msgok  \"Hello, world\" ,, x", {"@msgok", "\"Hello, world\"", "x"}},
        {" ,\t,, \t", {}},
        {"", {}},
        {"@msgok \"abc def", {"@msgok", "\"abc def"}},
        {"@var1 = \"a b\" + c", {"@var1", "=", "\"a b\"", "+", "c"}},
        {"ab\"c d\"e", {"ab\"c d\"e"}},
        {"a\rb\fc d", {"a\rb\fc", "d"}},
        {"\x82\xa0\x81\x40\x82\xa2 x", {"\x82\xa0\x81\x40\x82\xa2", "x"}}, // the double-byte blank is no delimiter
        {"\"\" ,\"\"", {"\"\"", "\"\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(TokensOf(c.line), c.tokens);
        EXPECT_EQ(TokensWithSlackOf(c.line), c.tokens);
    }
}

// Plain runs are copied a word at a time: a delimiter, a quote or a plain
// byte below ',' at every place of a word, and near the text's end, still
// ends or continues the token where it should.
TEST_F(Tokens, EveryByteOfALongTokenIsSeen) {
    struct Case {
        char byte;
        bool splits; // a delimiter: two tokens
    };
    const Case cases[] = {{' ', true}, {',', true}, {'\t', true}, {'"', false}, {'+', false}, {'!', false}, {'\r', false}};
    for (const Case& c : cases) {
        for (size_t before = 0; before < 20; ++before) {
            for (size_t after : {size_t(1), size_t(6), size_t(13)}) {
                std::string head(before, 'a');
                std::string tail(after, 'b');
                std::string line = head + c.byte + tail;
                SCOPED_TRACE(testing::Message() << int(c.byte) << " after " << before << " bytes, " << after << " more");
                std::vector<std::string> expected;
                if (!c.splits) {
                    expected = {line};
                } else {
                    if (!head.empty()) expected.push_back(head);
                    expected.push_back(tail);
                }
                EXPECT_EQ(TokensOf(line.c_str()), expected);
                EXPECT_EQ(TokensWithSlackOf(line), expected);
                // Text after a closing quote goes on in the same token.
                std::string quoted = "x \"" + head + ' ' + tail + "\"" + head + " y";
                EXPECT_EQ(TokensOf(quoted.c_str()),
                          (std::vector<std::string>{"x", "\"" + head + ' ' + tail + "\"" + head, "y"}));
            }
        }
    }
}

// Tokens lie in tokenText where they lie in the text, each ended by a NUL
// in place of its delimiter; the text given is left as it was.
TEST_F(Tokens, TokenTextHoldsTheTokensInPlace) {
    const char text[] = "ab, c  def";
    ASSERT_EQ(Tokenize(text), 3);
    EXPECT_EQ(workArea->tokens[0], workArea->tokenText);
    EXPECT_EQ(workArea->tokens[1], workArea->tokenText + 4);
    EXPECT_EQ(workArea->tokens[2], workArea->tokenText + 7);
    EXPECT_EQ(0, memcmp(workArea->tokenText, "ab\0 c\0 def\0", 11));
    EXPECT_STREQ(text, "ab, c  def");
}

// Nothing is written past the 50 entries or the 384 bytes: token 0 and the
// text right after the table survive a line that asks for more.
TEST_F(Tokens, OverlongLinesStayInsideTheTable) {
    std::string many = "first";
    for (int i = 0; i < 80; ++i) many += " x";
    EXPECT_EQ(Tokenize(many.c_str()), MaxTokens + 1);
    EXPECT_EQ(workArea->tokens[0], workArea->tokenText);
    EXPECT_STREQ(workArea->tokens[0], "first");

    std::string fifty = "w";
    for (int i = 1; i < MaxTokens; ++i) fifty += " w";
    EXPECT_EQ(Tokenize(fifty.c_str()), MaxTokens);

    std::string huge(size_t(TokenTextSize), 'y');
    EXPECT_EQ(Tokenize(huge.c_str()), MaxTokens + 1);
    std::string longest(MaxLineLength, 'z');
    ASSERT_EQ(Tokenize(longest.c_str()), 1);
    EXPECT_EQ(strlen(workArea->tokens[0]), size_t(MaxLineLength));
}

// The token texts may fill the table to its last byte, NULs included; a
// token that would start past it is refused.
TEST_F(Tokens, TokenTextFillsToItsLastByte) {
    std::string exact = std::string(TokenTextSize / 2 - 1, 'a') + " " + std::string(TokenTextSize / 2 - 1, 'b');
    ASSERT_EQ(Tokenize(exact.c_str()), 2);
    EXPECT_EQ(strlen(workArea->tokens[1]), size_t(TokenTextSize / 2 - 1));
    std::string over = std::string(TokenTextSize - 1, 'a') + " b";
    EXPECT_EQ(Tokenize(over.c_str()), MaxTokens + 1);
}

TEST_F(Tokens, VariableNames) {
    struct Case {
        const char* token;
        int text;
        int numeric;
    };
    const Case cases[] = {
        {"@var0", 0, -1}, {"@VAR9", 9, -1}, {"@vAr5", 5, -1}, {"@var10", -1, -1}, {"@var", -1, -1},
        {"\"@var1\"", -1, -1}, {"@vara", -1, -1}, {"@num0", -1, -1}, {"@num1", -1, 1}, {"@NuM9", -1, 9},
        {"#var1", -1, -1}, {"", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(TextVariableOf(c.token), c.text);
        EXPECT_EQ(NumericVariableOf(c.token), c.numeric);
    }
}

TEST_F(Tokens, NumbersAsOperandsAndValues) {
    workArea->nums[3] = 42;
    struct Case {
        const char* token;
        int16_t operand; // NumericOperandOf
        int16_t value;   // NumericValue
    };
    const Case cases[] = {
        {"007", 7, 7},
        {"32767", 32767, 32767},
        {"65536", 0, 0},
        {"131077", 5, 5},
        {"40000", -1, -25536},
        {"65535", -1, -1},
        {"-5", -1, -1},
        {"+5", -1, -1},
        {"5 ", -1, -1},
        {"\"5\"", -1, -1},
        {"@num0", -1, -1},
        {"@NUM9", -90, 0},
        {"@num3", -30, 42},
        {"", 0, -1}, // the empty text reads as 0 but is no number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        if (c.token[0] != '\0') {
            EXPECT_EQ(NumericOperandOf(c.token), c.operand);
        }
        EXPECT_EQ(NumericValue(c.token), c.value);
    }
    EXPECT_EQ(LiteralValue(""), 0);
    EXPECT_EQ(LiteralValue("12a"), -1);
    EXPECT_EQ(OperandValue(-30), 42);
    EXPECT_EQ(OperandValue(17), 17);
}

TEST_F(Tokens, QuotesAreRemovedFromTexts) {
    struct Case {
        const char* token;
        const char* text;
    };
    const Case cases[] = {
        {"\"abc def\"", "abc def"}, {"\"abc def", "abc def"}, {"ab\"cd\"ef", "abcd"},
        {"\"\"", ""},               {"plain", "plain"},       {"\"a\"\"b\"", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        char buffer[TextSize];
        StripQuotes(c.token, buffer);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(Tokens, InterningComparesEveryByte) {
    StringSlot upper = InternString("Abc");
    StringSlot lower = InternString("abc");
    EXPECT_NE(upper, lower);
    EXPECT_EQ(InternString("abc"), lower);
    EXPECT_EQ(workArea->slotCount, FirstLiteralSlot + 2);
    EXPECT_EQ(workArea->poolUsed, 8);
    // The variables take no part: an empty literal gets a slot of its own.
    StringSlot empty = InternString("");
    EXPECT_GE(empty, FirstLiteralSlot);
    EXPECT_STREQ(SlotText(empty), "");
}

// The loader hashes texts a word at a time, reading past their end; the
// hash must be the one of the bytes alone, whatever follows them.
TEST_F(Tokens, HashOfATextIgnoresTheBytesAfterIt) {
    char buffer[64 + 16];
    for (size_t length = 0; length <= 40; ++length) {
        for (char after : {'\0', 'x', '\xFF'}) {
            memset(buffer, after, sizeof buffer);
            for (size_t i = 0; i < length; ++i) buffer[i] = char('a' + (i * 7) % 26);
            SCOPED_TRACE(testing::Message() << length << " bytes, then " << int(after));
            EXPECT_EQ(HashWithSlack(buffer, length), HashBytes(buffer, length));
        }
    }
    EXPECT_NE(HashBytes("abcdefgh", 8), HashBytes("abcdefgi", 8));
    EXPECT_NE(HashBytes("ab", 2), HashBytes("ab", 1));
    // Blocks that trade places, and words that trade halves, are other texts.
    const std::string a(16, 'a'), b(16, 'b');
    EXPECT_NE(HashBytes((a + b).data(), 32), HashBytes((b + a).data(), 32));
    EXPECT_NE(HashBytes("aaaaaaaabbbbbbbb", 16), HashBytes("bbbbbbbbaaaaaaaa", 16));
}

// The index of the pool spreads the texts that scripts hold: numbered
// labels, texts that differ in length alone, numbers, paths, Japanese. A
// pool of each (as many as it takes) finds every text within a few
// entries of its own.
TEST_F(Tokens, HashSpreadsTheTextsOfAScriptOverTheIndex) {
    const std::vector<std::function<std::string(int)>> families = {
        [](int i) { return "label" + std::to_string(i); },
        [](int i) { return std::string(size_t(i + 1), 'x'); },
        [](int i) { return std::to_string(i * 16); },
        [](int i) { return "C:\\TOOLS\\FILE" + std::to_string(i) + ".TXT"; },
        [](int i) { return "\xE3\x81" + std::string(1, char(0x80 + i % 64)) + std::to_string(i / 64); },
        [](int i) { return std::string(200, 'a') + std::to_string(i); },
    };
    for (size_t f = 0; f < families.size(); ++f) {
        SCOPED_TRACE(f);
        BeginLoad();
        std::vector<std::string> texts;
        for (int i = 0; i < MaxSlots - FirstLiteralSlot; ++i) texts.push_back(families[f](i));
        size_t farthest = 0;
        int interned = 0;
        for (const std::string& t : texts) {
            StringSlot s = InternText(t.data(), t.size(), HashBytes(t.data(), t.size()));
            if (s < 0) break; // the pool is full
            ++interned;
            size_t home = HashBytes(t.data(), t.size()) % InternIndexSize;
            size_t at = home;
            while (workArea->internIndex[at] != uint16_t(s)) at = (at + 1) % InternIndexSize;
            farthest = std::max(farthest, (at + InternIndexSize - home) % InternIndexSize);
        }
        EXPECT_GE(interned, 100);
        EXPECT_LE(farthest, 24u) << "entries passed to find a text";
    }
}

// The split hashes a quoted part as it scans it; an operand is interned
// by that hash and length, which must be those of its bytes, closed or not.
TEST_F(Tokens, TheSplitHashesAQuotedPartAsItsBytes) {
    for (size_t length = 0; length <= 80; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += char('a' + (i * 5) % 26);
        for (const char* after : {"\"", "\" x", "\"tail", ""}) {
            std::string line = "@msgok \"" + text + after;
            SCOPED_TRACE(line);
            std::string buffer = line + '\0' + std::string(TokenSlack, '"');
            LineTokens facts;
            ASSERT_GE(TokenizeInPlace(buffer.data(), &facts), 2);
            EXPECT_EQ(facts.firstQuoted[1].hash, HashBytes(text.data(), text.size()));
            EXPECT_EQ(facts.firstQuoted[1].length, text.size());
        }
    }
}

// A text is interned by its bytes, with no NUL after them needed; texts
// that are prefixes of one another are different texts.
TEST_F(Tokens, InterningTakesTheBytesGiven) {
    const char line[] = "abcdef";
    StringSlot abc = InternText(line, 3, HashBytes(line, 3));
    ASSERT_GE(abc, FirstLiteralSlot);
    EXPECT_STREQ(SlotText(abc), "abc");
    EXPECT_EQ(InternString("abc"), abc);
    StringSlot abcd = InternText(line, 4, HashBytes(line, 4));
    StringSlot ab = InternText(line, 2, HashBytes(line, 2));
    EXPECT_NE(abcd, abc);
    EXPECT_NE(ab, abc);
    EXPECT_STREQ(SlotText(abcd), "abcd");
    EXPECT_STREQ(SlotText(ab), "ab");
    EXPECT_EQ(InternText(line + 3, 0, HashBytes(line + 3, 0)), InternString(""));
    EXPECT_EQ(workArea->poolUsed, 4 + 5 + 3 + 1);
}

// The pool's limit counts the NUL, and a UTF-8 text as its CP932 twin.
TEST_F(Tokens, PoolLimitCountsTheNul) {
    struct Case {
        ScriptEncoding encoding;
        std::string text;
        bool fits;
    };
    const std::string nichi = "\xE6\x97\xA5"; // 日: 2 in CP932
    const std::string a = "\xEF\xBD\xB1";     // ｱ: 1 in CP932
    const Case cases[] = {
        {ScriptEncoding::Cp932, std::string(9, 'p'), true},
        {ScriptEncoding::Cp932, std::string(10, 'p'), false},
        {ScriptEncoding::Utf8, nichi + nichi + nichi + nichi + "x", true},
        {ScriptEncoding::Utf8, nichi + nichi + nichi + nichi + nichi, false},
        {ScriptEncoding::Utf8, a + a + a + a + a + a + a + a + a, true},
        {ScriptEncoding::Utf8, "\xF0\x9F\x98\x80\xC3\xA9xxxxx", true}, // an emoji and é: 2 each
    };
    const ScriptEncoding saved = scriptEncoding;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        scriptEncoding = c.encoding;
        StartLoad();
        workArea->poolUsed = PoolSize - 10;
        StringSlot s = InternString(c.text.c_str());
        EXPECT_EQ(s >= FirstLiteralSlot, c.fits);
        EXPECT_EQ(workArea->poolUsed, c.fits ? PoolSize : PoolSize - 10);
        if (c.fits) {
            EXPECT_EQ(workArea->slots[s], c.text);
        }
    }
    scriptEncoding = saved;
}

// A pool full to its measure with texts of three bytes a unit still holds
// every byte of them.
TEST_F(Tokens, PoolHoldsUtf8TextsThreeTimesTheirMeasure) {
    const ScriptEncoding saved = scriptEncoding;
    scriptEncoding = ScriptEncoding::Utf8;
    StartLoad();
    std::string katakana;
    for (int i = 0; i < 248; ++i) katakana += "\xEF\xBD\xB1";
    std::vector<std::string> texts;
    for (int i = 0;; ++i) {
        std::string text = std::to_string(100 + i) + katakana; // measure 251
        StringSlot s = InternString(text.c_str());
        if (s < 0) break;
        texts.push_back(text);
    }
    EXPECT_EQ(texts.size(), size_t(PoolSize / 252));
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(workArea->slots[FirstLiteralSlot + i], texts[i]);
    scriptEncoding = saved;
}

TEST_F(Tokens, SlotTableHolds246Texts) {
    for (int i = 0; i < MaxSlots - FirstLiteralSlot; ++i) {
        std::string text = std::to_string(i);
        text.insert(text.begin(), 't');
        ASSERT_EQ(InternString(text.c_str()), FirstLiteralSlot + i);
    }
    EXPECT_EQ(InternString("one more"), -1);
    EXPECT_EQ(InternString("t7"), FirstLiteralSlot + 7);
    EXPECT_EQ(workArea->slotCount, MaxSlots);
}

// A load empties the literal slots and interns over them: texts of the
// previous script must not be found at their old slots.
TEST_F(Tokens, InterningStartsAfreshWithTheLiteralTable) {
    ASSERT_EQ(InternString("first"), FirstLiteralSlot);
    ASSERT_EQ(InternString("second"), FirstLiteralSlot + 1);
    workArea->slotCount = FirstLiteralSlot;
    workArea->poolUsed = 0;
    EXPECT_EQ(InternString("second"), FirstLiteralSlot);
    EXPECT_EQ(InternString("first"), FirstLiteralSlot + 1);
    EXPECT_EQ(InternString("second"), FirstLiteralSlot);
    EXPECT_STREQ(workArea->slots[FirstLiteralSlot + 1], "first");
    EXPECT_EQ(workArea->slotCount, FirstLiteralSlot + 2);
}

TEST_F(Tokens, CopyPrefixEndsAtN) {
    char out[8];
    memset(out, 'x', sizeof out);
    CopyPrefix(out, "@variable", 4);
    EXPECT_STREQ(out, "@var");
    CopyPrefix(out, "ab", 4);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(out[4], '\0');
}

TEST_F(Tokens, FoldedComparisonFoldsOnlyAsciiLetters) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"@MsgOk", "@msgok", true}, {"abc", "abcd", false}, {"[", "{", false},
        {"\xC1", "\xE1", false},    {"", "", true},          {"<=", "<=", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(EqualsFolded(c.a, c.b), c.equal);
    }
}

} // namespace
} // namespace vk::test
