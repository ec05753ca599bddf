// Profile cases: a file's starting content, a sequence of writes, erases
// and reads through the four profile operations (platform/profiles.h), and
// the value each read must give.
//
// Plain data, free of any test framework, so that every build can run the
// same table against its own profile functions: ours on POSIX, the
// system's on Windows. The reads are what all of them must agree on. The
// final text is the layout our own implementation leaves (it keeps every
// untouched line as it was); a profile writer that rewrites the whole file
// may lay it out differently, so other runners may ignore it.
#pragma once

namespace vk::test {

enum class ProfileOp { End, Write, EraseKey, EraseSection, Read };

struct ProfileStep {
    ProfileOp op;
    const char* section;
    const char* key;    // unused by EraseSection
    const char* value;  // Write: the value written; Read: the value expected
};

struct ProfileCase {
    const char* name;
    const char* initial;     // the file's bytes before the steps; nullptr: no file
    bool doubleByte;         // names and values are CP932 (needs a CP932 profile writer)
    ProfileStep steps[8];    // up to the first End
    const char* finalText;   // our layout afterwards; nullptr: not compared
};

constexpr ProfileStep Write(const char* s, const char* k, const char* v) { return {ProfileOp::Write, s, k, v}; }
constexpr ProfileStep EraseKey(const char* s, const char* k) { return {ProfileOp::EraseKey, s, k, nullptr}; }
constexpr ProfileStep EraseSection(const char* s) { return {ProfileOp::EraseSection, s, nullptr, nullptr}; }
constexpr ProfileStep Read(const char* s, const char* k, const char* v) { return {ProfileOp::Read, s, k, v}; }

inline constexpr ProfileCase ProfileCases[] = {
    {"a line splits at its first =, and nothing after the value is a comment",
     "[s] trailing text\r\nk=a=b\r\nc=v ; tail\r\n  ;x=hidden\r\n", false,
     {Read("s", "k", "a=b"), Read("s", "c", "v ; tail"), Read("s", "x", "")},
     nullptr},
    {"names are trimmed when asked for too; a value is read back trimmed", "[a]\r\nk=v\r\n", false,
     {Read(" a ", " k ", "v"), Write(" a ", " k ", "w"), Read("a", "k", "w"),
      Write("a", "s", "  spaced  "), Read("a", "s", "spaced"), Write("A", "K", ""), Read("a", "k", "")},
     "[a]\r\nk=\r\ns=  spaced  \r\n"},
    {"a [ without ] heads no section", "[a]\r\nk=1\r\n[open\r\nj=2\r\n", false,
     {Read("a", "j", "2"), Read("open", "j", "")},
     nullptr},
    {"a byte order mark before the first header", "\xef\xbb\xbf[a]\r\nk=v\r\n", false,
     {Read("a", "k", "v"), Write("a", "k", "w"), Read("a", "k", "w")},
     "\xef\xbb\xbf[a]\r\nk=w\r\n"},
    {"a line without = is no key: a write adds one", "[a]\r\nk\r\n", false,
     {Write("a", "k", "v"), Read("a", "k", "v")},
     "[a]\r\nk\r\nk=v\r\n"},
    {"a write creates the file, its section and key", nullptr, false,
     {Write("Sec", "Key", "value"), Read("Sec", "Key", "value"), Read("sEC", "kEY", "value")},
     "[Sec]\r\nKey=value\r\n"},
    {"missing keys and sections read empty", "[a]\r\nx=1\r\n", false,
     {Read("a", "y", ""), Read("b", "x", ""), Read("a", "x", "1")},
     "[a]\r\nx=1\r\n"},
    {"blanks around names and values are trimmed", " [ Sec One ] \r\n\t Key A \t=  some value \t\x1a\r\n", false,
     {Read("Sec One", "Key A", "some value"), Read("sec one", "key a", "some value")},
     nullptr},
    {"one outer pair of quotes is stripped", "[q]\r\nd=\"double\"\r\ns='single'\r\nm=\"mixed'\r\n"
     "inner=a\"b\"c\r\nempty=\"\"\r\nsp=\" padded \"\r\n", false,
     {Read("q", "d", "double"), Read("q", "s", "single"), Read("q", "m", "\"mixed'"),
      Read("q", "inner", "a\"b\"c"), Read("q", "empty", ""), Read("q", "sp", " padded ")},
     nullptr},
    {"comments, lines without = and lines before any section never match",
     "k=top\r\n[c]\r\n;k=hidden\r\nnoequals\r\nj=1\r\n", false,
     {Read("c", "k", ""), Read("c", "noequals", ""), Read("c", "j", "1")},
     nullptr},
    {"the first of duplicate sections and keys wins",
     "[d]\r\nk=first\r\nk=second\r\n[D]\r\nk=third\r\nz=only\r\n", false,
     {Read("d", "k", "first"), Read("d", "z", ""), Write("d", "k", "new"), Read("d", "k", "new"),
      EraseSection("d"), Read("d", "k", "third")},
     "[D]\r\nk=third\r\nz=only\r\n"},
    {"a write to a key replaces its value in place, untouched lines stay as they were",
     "; head\n[Sec]\nKEY = old  \nother=1\n", false,
     {Write("sec", "key", "new"), Read("Sec", "KEY", "new"), Read("Sec", "other", "1")},
     "; head\n[Sec]\nKEY = new\nother=1\n"},
    {"a new key goes after the last entry of its section",
     "[a]\r\nx=1\r\n; note\r\n\r\n[b]\r\ny=2\r\n", false,
     {Write("A", "z", "3"), Read("a", "z", "3"), Read("b", "y", "2"), Read("a", "x", "1")},
     "[a]\r\nx=1\r\n; note\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
    {"a new section goes at the end, the last line ended first", "[a]\r\nx=1", false,
     {Write("b", "k", "v"), Read("b", "k", "v"), Read("a", "x", "1")},
     "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
    {"a new key after a last line without line end", "[a]\r\nx=1", false,
     {Write("a", "y", "2"), Read("a", "y", "2"), Read("a", "x", "1")},
     "[a]\r\nx=1\r\ny=2\r\n"},
    {"erasing a section's last key keeps its header", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n", false,
     {EraseKey("a", "X"), Read("a", "x", ""), Read("b", "y", "2"), Write("a", "x", "back"),
      Read("a", "x", "back")},
     "[a]\r\nx=back\r\n[b]\r\ny=2\r\n"},
    {"erasing a section removes all its keys", "[a]\r\nx=1\r\nw=2\r\n\r\n[b]\r\ny=2\r\n", false,
     {EraseSection("A"), Read("a", "x", ""), Read("a", "w", ""), Read("b", "y", "2")},
     "[b]\r\ny=2\r\n"},
    {"erasing what is missing changes nothing", "[a]\r\nx=1\r\n", false,
     {EraseKey("a", "nope"), EraseKey("nope", "x"), EraseSection("nope"), Read("a", "x", "1")},
     "[a]\r\nx=1\r\n"},
    {"an empty section or key name is never written", "[a]\r\nx=1\r\n", false,
     {Write("", "k", "v"), Write("a", "", "v"), Read("a", "x", "1")},
     "[a]\r\nx=1\r\n"},
    {"double-byte names: a trail byte is no bracket and keeps its case",
     "[\x83\x5d]\r\n\x83\x41=kana\r\n[\x95\x5c]\r\nk=table\r\n", true,
     {Read("\x83\x5d", "\x83\x41", "kana"), Read("\x83\x5d", "\x83\x61", ""),
      Read("\x95\x5c", "K", "table"), Write("\x83\x5d", "\x83\x61", "other"),
      Read("\x83\x5d", "\x83\x61", "other"), Read("\x83\x5d", "\x83\x41", "kana")},
     "[\x83\x5d]\r\n\x83\x41=kana\r\n\x83\x61=other\r\n[\x95\x5c]\r\nk=table\r\n"},
};

} // namespace vk::test
