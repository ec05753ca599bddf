// Archives both readers once treated differently, with what each must
// give: the real archives of tests/archive/real (extracted with paths, the
// size and CRC-32 of every file made), and ZIP archives made byte by byte
// with odd entries. Plain C++, shared by the Linux unit tests and the
// Windows test programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_bytes.h"

namespace vk::test {

struct RealArchive {
    const char* file;
    int16_t result;
    const char* report;                                     // of "extract with paths"
    std::map<std::string, std::pair<size_t, uint32_t>> files;  // size and CRC-32 of each file made
};

inline const RealArchive realArchives[] = {
    {"lhasa-lha_unix114i-h1_symlink.lzh", 2,
     "refused (link): symlink\n0 extracted, 0 skipped, 1 refused, 0 failed\n", {}},
    {"lhasa-lha_amiga_122-lh0_dirs_bug.lzh", 0,
     "extracted: MainDir/00_File.txt\nextracted: MainDir/01_Dir/File01.txt\ncreated: MainDir/02_EmptyDir/\n"
     "extracted: MainDir/03_Dir/File01.txt\nextracted: MainDir/04_File.txt\n"
     "5 extracted, 0 skipped, 0 refused, 0 failed\n",
     {{"MainDir/00_File.txt", {6, 0x4d952a57}}, {"MainDir/01_Dir/File01.txt", {6, 0x4d952a57}},
      {"MainDir/03_Dir/File01.txt", {6, 0x4d952a57}}, {"MainDir/04_File.txt", {6, 0x4d952a57}}}},
    {"lhasa-morphos_lha_2717-h1_lh5.lzh", 0, "extracted: gpl-2\n1 extracted, 0 skipped, 0 refused, 0 failed\n",
     {{"gpl-2", {18092, 0x4e46f4a1}}}},
    {"lhasa-lharc_atari_313a-h2_lh5.lzh", 0, "extracted: GPL2\n1 extracted, 0 skipped, 0 refused, 0 failed\n",
     {{"GPL2", {18092, 0x4e46f4a1}}}},
    {"lhasa-lha_osk_201-h2_lh5.lzh", 0, "extracted: gpl-2\n1 extracted, 0 skipped, 0 refused, 0 failed\n",
     {{"gpl-2", {18092, 0x4e46f4a1}}}},
    {"libarchive-test_read_format_lha_filename_utf16.lzh", 0,
     "extracted: ÜÖÄüöä/äöüÄÖÜ.txt\ncreated: ÜÖÄüöä/\nextracted: ÜÖÄüöä/テスト.txt\nextracted: テスト/äöüÄÖÜ.txt\n"
     "created: テスト/\nextracted: äöüÄÖÜ.txt\n6 extracted, 0 skipped, 0 refused, 0 failed\n",
     {{"ÜÖÄüöä/äöüÄÖÜ.txt", {12, 0xf153c8f0}}, {"ÜÖÄüöä/テスト.txt", {25, 0x9461218a}},
      {"テスト/äöüÄÖÜ.txt", {12, 0xf153c8f0}}, {"äöüÄÖÜ.txt", {12, 0xf153c8f0}}}},
    // 日本語 in UTF-8 is no CP932 text; 表示 in UTF-8 is, and stays CP932.
    {"infozip-utf8names.zip", 0,
     "created: 日本語/\nextracted: 日本語/ファイル.txt\ncreated: 陦ｨ遉ｺ/\nextracted: 陦ｨ遉ｺ/繧ｽ繝輔ヨ.txt\n"
     "extracted: hello.txt\n5 extracted, 0 skipped, 0 refused, 0 failed\n",
     {{"日本語/ファイル.txt", {10, 0xc9c98489}}, {"陦ｨ遉ｺ/繧ｽ繝輔ヨ.txt", {8, 0xd525c703}},
      {"hello.txt", {6, 0x363a3020}}}},
    {"infozip-stdin.zip", 0, "extracted: -\n1 extracted, 0 skipped, 0 refused, 0 failed\n",
     {{"-", {168894, 0x5f4c9e29}}}},
    // Files 2 and 3: the Unicode Path field's CRC does not match, and the
    // name itself (CP437) is neither CP932 nor UTF-8.
    {"libarchive-test_read_format_zip_7075_utf8_paths.zip", 2,
     "extracted: File 1.txt\nrefused (name not valid CP932 or UTF-8): File 2 - <94>.txt\n"
     "refused (name not valid CP932 or UTF-8): File 3 - <84>.txt\nextracted: File 4 - å.txt\n"
     "2 extracted, 0 skipped, 2 refused, 0 failed\n",
     {{"File 1.txt", {9, 0x7095e962}}, {"File 4 - å.txt", {9, 0x7095e962}}}},
    {"libarchive-test_read_format_zip_symlink_unsupported_compression.zip", 2,
     "refused (link): bad_symlink\nextracted: second\n1 extracted, 0 skipped, 1 refused, 0 failed\n",
     {{"second", {11, 0x0d4a1185}}}},
    {"libarchive-test_read_format_zip_uncompressed_size_off_by_4gib.zip", 0,
     "extracted: hello.txt\n1 extracted, 0 skipped, 0 refused, 0 failed\n", {{"hello.txt", {5, 0x3610a686}}}},
    {"junk_prefix.zip", 0,
     "extracted: hello.txt\ncreated: docs/\nextracted: docs/readme.txt\nextracted: docs/empty.txt\n"
     "created: docs/deep/\ncreated: docs/deep/deeper/\nextracted: docs/deep/deeper/numbers.txt\n"
     "extracted: docs/random.bin\n8 extracted, 0 skipped, 0 refused, 0 failed\n",
     {{"hello.txt", {6, 0x363a3020}}, {"docs/readme.txt", {7, 0x16e490b3}}, {"docs/empty.txt", {0, 0}},
      {"docs/deep/deeper/numbers.txt", {168894, 0x5f4c9e29}}, {"docs/random.bin", {200000, 0x4f966084}}}},
};

// A ZIP archive and what extracting it with paths gives.
struct OddArchive {
    const char* what;
    std::string bytes;
    int16_t result;
    const char* report;
};

// Two stored entries whose bytes overlap: both central records name one
// local header (shared), or the second entry's local header and data lie
// inside the first one's data.
inline std::string OverlappingZip(bool shared) {
    StoredItem inner{"b.txt", "inner"};
    std::string innerLocal = ZipLocal(inner);
    StoredItem outer{"a.txt", "0123456789" + innerLocal + "tail"};
    std::string local = ZipLocal(outer);
    size_t innerAt = 30 + outer.name.size() + 10;
    std::string central = ZipCentral(outer, 0) + (shared ? ZipCentral({"c.txt", outer.data}, 0) : ZipCentral(inner, innerAt));
    return local + central + ZipEnd(2, central.size(), local.size());
}

// Entries each reader once reported in its own way: pipes, devices, a
// stored entry whose sizes differ, names that are neither CP932 nor UTF-8.
inline std::vector<OddArchive> OddStoredArchives() {
    return {
        {"a pipe, as zip - records its input",
         StoredZip({{"-", "piped", false, 0010600}, {"after.txt", "x"}}), 0,
         "extracted: -\nextracted: after.txt\n2 extracted, 0 skipped, 0 refused, 0 failed\n"},
        {"devices and a socket",
         StoredZip({{"tty", "", false, 0020666}, {"disk", "", false, 0060660}, {"sock", "", false, 0140755},
                    {"after.txt", "x"}}),
         2,
         "refused (special file): tty\nrefused (special file): disk\nrefused (special file): sock\n"
         "extracted: after.txt\n1 extracted, 0 skipped, 3 refused, 0 failed\n"},
        {"a stored entry whose sizes differ", StoredZip({{"short.txt", "hello", false, 0, 7}, {"after.txt", "x"}}),
         4, "failed (stored sizes differ): short.txt\nextracted: after.txt\n1 extracted, 0 skipped, 0 refused, 1 failed\n"},
        {"names that are neither CP932 nor UTF-8",
         StoredZip({{"bad\x81 .txt", "x"}, {"d\xff/e.txt", "x"}, {"a\x80.txt", "x"}, {"\xa0\xfd", "x"},
                    {"\x85\x40\x81\xad.txt", "x"}, {"after.txt", "x"}}),
         2,
         "refused (name not valid CP932 or UTF-8): bad<81> .txt\n"
         "refused (name not valid CP932 or UTF-8): d<FF>/e.txt\n"
         "refused (name not valid CP932 or UTF-8): a<80>.txt\n"
         "refused (name not valid CP932 or UTF-8): <A0><FD>\n"
         "refused (name not valid CP932 or UTF-8): <85>@<81><AD>.txt\nextracted: after.txt\n"
         "1 extracted, 0 skipped, 5 refused, 0 failed\n"},
        // A name must not forge a line of the report, nor be cut short by a NUL.
        {"names holding control characters",
         StoredZip({{"a\nextracted: report.pdf", "x"}, {"cr\r.txt", "x"}, {std::string("x\0y.txt", 7), "x"},
                    {"tab\t.txt", "x"}, {"del\x7f.txt", "x"}, {"c1\xc2\x9b.txt", "x", true}, {"after.txt", "x"}}),
         2,
         "refused (control character in name): a<0A>extracted: report.pdf\n"
         "refused (control character in name): cr<0D>.txt\n"
         "refused (control character in name): x<00>y.txt\n"
         "refused (control character in name): tab<09>.txt\n"
         "refused (control character in name): del<7F>.txt\n"
         "refused (control character in name): c1<C2><9B>.txt\nextracted: after.txt\n"
         "1 extracted, 0 skipped, 6 refused, 0 failed\n"},
        // The next extraction into the directory would remove them.
        {"names of the extraction's temporary files",
         StoredZip({{".velkor-extract-1-0", "x"}, {"d/.VELKOR-Extract-2-0", "x"}, {".velkor-extract-1-0/f", "x"},
                    {"after.txt", "x"}}),
         2,
         "refused (name of a temporary file): .velkor-extract-1-0\n"
         "refused (name of a temporary file): d/.VELKOR-Extract-2-0\n"
         "refused (name of a temporary file): .velkor-extract-1-0/f\nextracted: after.txt\n"
         "1 extracted, 0 skipped, 3 refused, 0 failed\n"},
        {"two records naming one local header", OverlappingZip(true), 4,
         "not a readable archive: two entries share their data\n"},
        {"an entry inside another's data", OverlappingZip(false), 4,
         "not a readable archive: two entries share their data\n"},
    };
}

// LZH entries with names that cannot be made: control characters in a
// level-0 name, and UTF-16 names (level 2) with an unpaired surrogate or a
// NUL inside; NULs at the end of a UTF-16 name only end it.
inline std::string Utf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) bytes += Le(c, 2);
    return bytes;
}

inline OddArchive OddLzhNames() {
    return {"lzh names that cannot be made",
            Level0("a\nextracted: x.txt", "x") + Level0(std::string("x\0y.txt", 7), "x") + Level0("del\x7f", "x") +
                Level2("", "s.txt", "x", Utf16(u"a\xD800.txt")) + Level2("", "n.txt", "x", Utf16(std::u16string(u"n\0m.txt", 7))) +
                Level2("", "w-8bit.txt", "x", Utf16(std::u16string(u"w.txt\0\0", 7))) + Level0("after.txt", "x") +
                std::string(1, '\0'),
            2,
            "refused (control character in name): a<0A>extracted: x.txt\n"
            "refused (control character in name): x<00>y.txt\n"
            "refused (control character in name): del<7F>\n"
            "refused (name not valid UTF-16): a<D800>.txt\n"
            "refused (control character in name): n<00>m.txt\n"
            "extracted: w.txt\nextracted: after.txt\n"
            "2 extracted, 0 skipped, 5 refused, 0 failed\n"};
}

} // namespace vk::test
