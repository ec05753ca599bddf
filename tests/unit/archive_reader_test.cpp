// Both readers (the libraries the build installs, and those over our own
// readers alone, the Windows libraries' readers) against the archives other
// programs write: every LZH method and header level jlha makes, ZIP stored
// and deflated by libarchive, each listed, tested and extracted byte for
// byte, with the same listing from both; hand-made LZH archives with hostile
// names and damage; and the names Windows cannot take.
#if defined(VELKOR_ARCHIVE_FIXTURES) && defined(VELKOR_OWN_READERS)
#include <map>

#include "archive_support.h"
#include "plugins/common/cmdline.h"
#include "support/archive_bytes.h"

namespace vk::test {
namespace {

// Writes archives in each format, runs the libraries on them with the reader under test, and
// checks results, reports and extracted bytes. ReaderCall makes the call and hands back a Call;
// CheckArchive builds on it to take a sound archive through extracting, testing and listing, and
// compares the listing with that of the other reader. The remaining tests change bytes at random
// or build LZH headers by hand, to see that damage and hostile names end in an error and not in
// stray files. The last test needs no archive and asks the name check directly.
struct Call {
    int16_t result;
    std::string report;
};

Call ReaderCall(Reader reader, bool lzh, const std::string& command) {
    // Starts out zeroed, so the text taken from it ends even if the entry wrote nothing. Reports
    // longer than 8191 characters would be cut.
    std::string buffer(8192, '\0');
    int16_t result = Library(reader, lzh)(command.c_str(), buffer.data(), uint16_t(buffer.size()));
    return {result, buffer.c_str()};
}

class ArchiveReaders : public ArchiveScratch, public ::testing::WithParamInterface<Reader> {
protected:
    Call Run(bool lzh, const std::string& command) const { return ReaderCall(GetParam(), lzh, command); }
    // Extracts, lists and tests archive and compares what it made with items.
    void CheckArchive(bool lzh, const std::string& archive, const std::string& out) const;
};

bool Has(const Call& call, const std::string& text) { return call.report.find(text) != std::string::npos; }

// Data that the methods really compress, with matches reaching back
// further than the smallest dictionary (8 KiB), and some noise.
std::string Sample(size_t size, uint32_t seed) {
    std::string text;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        // About 3 steps in 16 add a single noise byte, the others a line with one of 700 numbers.
        // Such a line has about 23 bytes, so a given one comes back after some 16 KB on average,
        // which is how matches get past 8 KiB. The same seed gives the same text.
        if ((seed >> 28) < 3) {
            text += char(seed >> 16);
        } else {
            text += "line " + std::to_string((seed >> 12) % 700) + " of the sample\n";
        }
    }
    // The last line usually overshoots, so the text is cut to the exact size that the listing
    // check expects.
    text.resize(size);
    return text;
}

// CheckArchive expects exactly these four entries and the size 150000. big.txt comes first because
// the method test reads the header of the first entry, and it is larger than the 64 KiB dictionary
// of -lh7-. The empty file covers an entry without data.
const std::vector<ZipItem> items = {
    {"big.txt", Sample(150000, 1)}, {"sub/dir/small.txt", "tiny\n"}, {"sub/empty.txt", ""},
    {"sub/mid.bin", Sample(9000, 7)}};

// Works only for archives made from items and expects out to hold none of the files yet, since
// existing ones would be skipped without an error.
void ArchiveReaders::CheckArchive(bool lzh, const std::string& archive, const std::string& out) const {
    Call extract = Run(lzh, lzh ? "x " + archive + " " + out + "/" : "-d " + out + " " + archive);
    EXPECT_EQ(extract.result, 0) << extract.report;
    for (const ZipItem& item : items) EXPECT_EQ(ReadBytes(out + "/" + item.path), item.data) << item.path;
    Call test = Run(lzh, (lzh ? "t " : "-t ") + archive);
    EXPECT_EQ(test.result, 0) << test.report;
    EXPECT_TRUE(Has(test, "4 entries tested, 0 bad")) << test.report;
    // The listing (names, sizes, times) is the same from both readers.
    Call list = Run(lzh, (lzh ? "l " : "-l ") + archive);
    EXPECT_EQ(list.result, 0) << list.report;
    // The blanks are part of the check: the size stands right-aligned in its column.
    EXPECT_TRUE(Has(list, "    150000  ")) << list.report;
    // Whichever reader is under test, the listing is compared with that of the other one, so
    // agreement is checked from both sides.
    Reader otherReader = GetParam() == Reader::Own ? Reader::Built : Reader::Own;
    Call other = ReaderCall(otherReader, lzh, (lzh ? "l " : "-l ") + archive);
    EXPECT_EQ(list.report, other.report);
}

TEST_P(ArchiveReaders, UnpackEveryLzhMethodAndHeaderLevel) {
    if (!HaveJlha()) GTEST_SKIP() << "jlha is not installed";
    // The key reads as level, then method: "a2o7" asks for level 2 and -lh7-, while z stores the
    // data, which is -lh0-.
    struct Case {
        const char* key;        // jlha's key: header level, method
        const char* method;     // as it must stand in the first header
        // The number itself, not a digit character, because the header holds it as a raw byte.
        char level;
    } cases[] = {
        {"a0o5", "-lh5-", 0}, {"a1o5", "-lh5-", 1}, {"a2o5", "-lh5-", 2}, {"a0o6", "-lh6-", 0},
        {"a1o6", "-lh6-", 1}, {"a2o6", "-lh6-", 2}, {"a0o7", "-lh7-", 0}, {"a1o7", "-lh7-", 1},
        {"a2o7", "-lh7-", 2}, {"a1z", "-lh0-", 1}, {"a2z", "-lh0-", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::string archive = Path(std::string(c.key) + ".lzh");
        WriteLzh(archive, items, c.key);
        // In all header levels the method stands at offsets 2 to 6 and the level at offset 20, so
        // 21 bytes are enough. Checking them first makes sure that jlha really wrote the variant
        // this case is meant to cover.
        std::string head = ReadBytes(archive).substr(0, 21);
        ASSERT_EQ(head.size(), 21u);
        EXPECT_EQ(head.substr(2, 5), c.method);
        EXPECT_EQ(head[20], c.level);
        CheckArchive(true, archive, Path(std::string("out-") + c.key));
    }
}

TEST_P(ArchiveReaders, UnpackZipStoredAndDeflated) {
    for (const char* options : {"zip:compression=store", "zip:compression=deflate"}) {
        SCOPED_TRACE(options);
        // "zip:compression=" has 16 characters, so what remains is "store" or "deflate" for the
        // file name.
        std::string archive = Path(std::string(options).substr(16) + ".zip");
        WriteZip(archive, items, options);
        CheckArchive(false, archive, Path(std::string("out-") + options));
    }
}

// Bytes changed at random in the compressed data and headers of -lh5-,
// -lh7- and deflated entries: every call ends, with a result, and nothing
// appears outside the destination.
TEST_P(ArchiveReaders, SurviveMutatedCompressedData) {
    std::vector<ZipItem> small = {{"a.txt", Sample(20000, 3)}, {"d/b.txt", Sample(3000, 5)}};
    struct Case {
        bool lzh;
        const char* key;
    } cases[] = {{true, "a2o5"}, {true, "a1o7"}, {true, "a0o6"}, {false, nullptr}};
    // The generator runs on from case to case. Where jlha is absent, the LZH cases draw nothing
    // from it, and the ZIP case then sees other mutations than it does with jlha.
    uint32_t seed = 99;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (const Case& c : cases) {
        // Passes over the LZH cases alone instead of skipping the test, so that ZIP is still
        // covered.
        if (c.lzh && !HaveJlha()) continue;
        SCOPED_TRACE(c.lzh ? c.key : "zip");
        std::string work = Path(c.lzh ? c.key : "zip");
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        std::string archive = work + (c.lzh ? "/m.lzh" : "/m.zip");
        if (c.lzh) WriteLzh(archive, small, c.key);
        else WriteZip(archive, small);
        const std::string whole = ReadBytes(archive);
        // Guards the modulo below against an empty archive, and shows that the writer produced
        // something worth changing.
        ASSERT_GT(whole.size(), 100u);
        for (int round = 0; round < 200; ++round) {
            std::string bytes = whole;
            for (int flips = 1 + int(next() % 3); flips > 0; --flips) bytes[next() % bytes.size()] = char(next());
            // Every tenth round also cuts the archive at a random length, possibly down to
            // nothing, so damage and early end occur together.
            if (round % 10 == 9) bytes.resize(next() % bytes.size());
            WriteBytes(archive, bytes);
            std::string out = work + "/out";
            Call extract = Run(c.lzh, c.lzh ? "xf " + archive + " " + out + "/" : "-o -d " + out + " " + archive);
            Call test = Run(c.lzh, (c.lzh ? "t " : "-t ") + archive);
            // A mutation may do no harm, so 0 is as good as an error; the result just has to lie
            // within the range of known codes.
            EXPECT_GE(test.result, 0);
            EXPECT_LE(test.result, 6);
            std::set<std::string> tree = Tree(work);
            tree.erase(c.lzh ? "m.lzh" : "m.zip");
            // Each case has its own work directory, so whatever is neither the archive nor below
            // out was written outside the destination.
            for (const std::string& p : tree) EXPECT_EQ(p.rfind("out", 0), 0u) << p << "\n" << extract.report;
            RemoveTree(out);
        }
    }
}

// -- Hand-made LZH archives -----------------------------------------------

TEST_P(ArchiveReaders, LzhRefusesHostileNames) {
    struct Case {
        const char* what;
        std::string entry;
    } cases[] = {
        {"parent step", Level0("..\\evil.txt", "x")},
        {"parent step inside", Level0("a\\..\\..\\evil.txt", "x")},
        {"absolute", Level0("\\evil.txt", "x")},
        {"drive letter", Level0("C:evil.txt", "x")},
        {"drive letter and root", Level0("C:\\evil.txt", "x")},
        {"parent directory header", Level2("..\xff", "evil.txt", "x")},
        {"absolute directory header", Level2("\xff" "tmp\xff", "evil.txt", "x")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string work = Path("case" + std::to_string(n++));
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        // A sound entry follows the hostile one and must still come out. It brings its own
        // directory, which shows that 0xFF is turned into a separator.
        WriteBytes(work + "/a.lzh", c.entry + Level2("ok\xff", "fine.txt", "kept") + std::string(1, '\0'));
        Call call = Run(true, "xf " + work + "/a.lzh " + work + "/out/");
        EXPECT_EQ(call.result, 2) << call.report;
        EXPECT_TRUE(Has(call, "refused (")) << call.report;
        // The tree of work, not of out, is compared, because one parent step from out leads there.
        EXPECT_EQ(Tree(work), (std::set<std::string>{"a.lzh", "out/", "out/ok/", "out/ok/fine.txt"})) << call.report;
    }
}

// -lh5- streams written here, bit by bit, for what jlha never writes: codes
// of up to 16 bits, matches reaching back before the data (into the
// dictionary's initial blanks), matches that overlap what they copy, more
// data than the decoder's buffer holds, a code that is no code.
struct Token {
    int literal;        // a byte, or -1 for a match
    int length;         // of a match, 3..256
    int distance;       // of a match, 1..8192
};

class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc_ = acc_ << 1 | ((value >> i) & 1);
            if (++n_ == 8) Flush();
        }
    }
    std::string Done() {
        while (n_ != 0) Put(0, 1);
        return bytes_;
    }

private:
    void Flush() {
        bytes_ += char(acc_);
        acc_ = 0;
        n_ = 0;
    }
    std::string bytes_;
    uint32_t acc_ = 0;
    int n_ = 0;
};

// The canonical codes of the lengths: shorter codes first, symbols in order.
std::vector<uint32_t> Canonical(const std::vector<int>& lengths) {
    std::vector<uint32_t> codes(lengths.size());
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len, code <<= 1)
        for (size_t i = 0; i < lengths.size(); ++i)
            if (lengths[i] == len) codes[i] = code++;
    return codes;
}

// One block: the literal/length code of the given lengths (all others
// none), every code-length symbol 5 bits long, every position symbol 4.
// count: the block's count of codes, when it is not that of the tokens.
void WriteBlock(BitWriter* w, const std::vector<Token>& tokens, const std::map<int, int>& literalLengths,
                size_t count = 0) {
    w->Put(uint32_t(count != 0 ? count : tokens.size()), 16);
    w->Put(19, 5);  // the code-length code: 19 lengths of 5 (3 bits each)
    for (int i = 0; i < 19; ++i) {
        w->Put(5, 3);
        if (i == 2) w->Put(0, 2);  // no run of zeros after the third
    }
    std::vector<int> lengths(510, 0);
    for (const auto& [symbol, length] : literalLengths) lengths[size_t(symbol)] = length;
    w->Put(510, 9);
    for (int i = 0; i < 510; ++i) w->Put(uint32_t(lengths[size_t(i)] == 0 ? 0 : lengths[size_t(i)] + 2), 5);
    w->Put(14, 4);  // the position code: 14 lengths of 4
    for (int i = 0; i < 14; ++i) {
        w->Put(4, 3);
    }
    std::vector<uint32_t> codes = Canonical(lengths);
    for (const Token& t : tokens) {
        int symbol = t.literal >= 0 ? t.literal : 256 + t.length - 3;
        w->Put(codes[size_t(symbol)], lengths[size_t(symbol)]);
        if (t.literal >= 0) continue;
        int d = t.distance - 1, p = 0;
        while ((d >> p) != 0) ++p;
        w->Put(uint32_t(p), 4);
        if (p > 1) w->Put(uint32_t(d - (1 << (p - 1))), p - 1);
    }
}

// What the tokens make, the dictionary starting as blanks.
void Expand(const std::vector<Token>& tokens, std::string* out) {
    for (const Token& t : tokens) {
        if (t.literal >= 0) {
            *out += char(t.literal);
            continue;
        }
        for (int i = 0; i < t.length; ++i) {
            long at = long(out->size()) - t.distance;
            *out += at < 0 ? ' ' : (*out)[size_t(at)];
        }
    }
}

std::string Lh5Entry(const std::string& name, const std::string& packed, const std::string& data) {
    std::string body = "-lh5-" + Le(uint32_t(packed.size()), 4) + Le(uint32_t(data.size()), 4) + Le(0x5A210000, 4) +
                       '\x20' + '\0' + char(name.size()) + name + Le(Crc16(data), 2);
    uint8_t sum = 0;
    for (char byte : body) sum = uint8_t(sum + static_cast<unsigned char>(byte));
    return char(body.size()) + std::string(1, char(sum)) + body + packed;
}

TEST_P(ArchiveReaders, LzhDecodesEveryKindOfCodeAndMatch) {
    // A complete code with one length of each size: 'a' 1 bit ... 'o' 15,
    // 'p' and the match symbols of lengths 3 and 256 at 16; a match of
    // length 20 takes 15 bits, 10 takes 14, 40 takes 13.
    std::map<int, int> skewed;
    for (int i = 0; i < 15; ++i) skewed['a' + i] = i + 1;
    skewed['p'] = 16;
    std::map<int, int> flat = {{'p', 4}, {'z', 4}, {256 + 7, 4}, {256 + 17, 4}, {256 + 197, 4}, {256 + 253, 4}};
    for (int c = 'a'; c < 'a' + 8; ++c) flat[c] = 4;
    auto Literals = [](const std::string& text) {
        std::vector<Token> tokens;
        for (char c : text) tokens.push_back({static_cast<unsigned char>(c), 0, 0});
        return tokens;
    };
    auto Match = [](int length, int distance) { return Token{-1, length, distance}; };
    std::vector<Token> longRun = Literals("apz");
    for (int i = 0; i < 1200; ++i) {
        longRun.push_back(Match(256, 1 + i % 3));
        longRun.push_back({'a' + i * i % 8, 0, 0});
    }
    longRun.push_back(Match(256, 8192));
    longRun.push_back(Match(200, 5001));
    struct Case {
        const char* what;
        std::vector<std::vector<Token>> blocks;
        std::vector<std::map<int, int>> codes;
    } cases[] = {
        {"codes of 1 to 16 bits", {Literals("apapoonmlkjihgfedcbap")}, {skewed}},
        {"matches into the initial blanks", {{Match(10, 5), {'a', 0, 0}, Match(10, 20), Match(256, 3)}}, {flat}},
        {"matches that overlap what they copy",
         {{{'a', 0, 0}, {'p', 0, 0}, Match(20, 1), Match(10, 2), Match(256, 9), Match(20, 7), Match(256, 3)}}, {flat}},
        {"two blocks with their own codes", {Literals("aapp"), Literals("zazaz")}, {skewed, flat}},
        // 300 KiB: the history moves more than once, and a match reaches 8 KiB back across a move.
        {"more than the decoder holds at once", {longRun}, {flat}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        std::string data;
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            WriteBlock(&w, c.blocks[b], c.codes[b]);
            Expand(c.blocks[b], &data);
        }
        WriteBytes(Path("h.lzh"), Lh5Entry("h.bin", w.Done(), data) + std::string(1, '\0'));
        Call call = Run(true, "xf " + Path("h.lzh") + " " + Path("out") + "/");
        EXPECT_EQ(call.result, 0) << call.report;
        EXPECT_EQ(ReadBytes(Path("out/h.bin")), data);
    }
    // A code the table lacks: 'a' and 'p' of 2 bits leave 10 and 11 unused.
    BitWriter w;
    WriteBlock(&w, Literals("ap"), {{'a', 2}, {'p', 2}}, 6);
    w.Put(3, 2);
    std::string packed = w.Done();
    WriteBytes(Path("bad.lzh"), Lh5Entry("h.bin", packed + std::string(8, '\xff'), "apapap") + std::string(1, '\0'));
    Call call = Run(true, "t " + Path("bad.lzh"));
    EXPECT_EQ(call.result, 4);
    EXPECT_TRUE(Has(call, "bad (damaged compressed data): h.bin")) << call.report;
}

TEST_P(ArchiveReaders, LzhFailsOnDamage) {
    std::string good = Level0("a.txt", "hello") + Level2("d\xff", "b.txt", "world");
    std::string badSum = good;
    // Byte 1 of a level-0 header is its checksum, so the header no longer adds up though its
    // fields are unchanged.
    badSum[1] = char(badSum[1] + 1);
    std::string badData = good;
    // No end byte follows the entries, so the last bytes are those of "world", and this makes it
    // "worXd".
    badData[badData.size() - 2] = 'X';
    // A level-2 header as jlha writes it, with its own CRC-16, and a byte
    // of its name changed.
    std::string renamed = ReadBytes(std::string(VELKOR_SOURCE_DIR) + "/tests/scripts/archive/unpack.files/pack.lzh");
    ASSERT_GT(renamed.size(), 0x30u);
    // Makes sure that the name still starts at 0x20 in the stored archive; otherwise the change
    // below would hit some other field and test something else.
    ASSERT_EQ(renamed.substr(0x20, 5), "hello");
    renamed[0x20] = 'j';
    struct Case {
        const char* what;
        std::string bytes;
        int16_t result;
        const char* reportHas;
    } cases[] = {
        {"level 2 header changed", renamed, 4, "header CRC error"},
        {"first header cut off", good.substr(0, 10), 4, "not a readable archive"},
        {"second header cut off", good.substr(0, Level0("a.txt", "hello").size() + 12), 4, "damaged archive"},
        {"data cut off", good.substr(0, good.size() - 2), 4, "damaged archive"},
        {"header checksum", badSum, 4, "checksum"},
        {"data changed", badData, 4, "CRC error"},
        {"level 2 size beyond the file", Le(60000, 2) + Level2("", "c.txt", "data").substr(2), 4, "header cut off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path("d.lzh"), c.bytes);
        Call call = Run(true, "t " + Path("d.lzh"));
        EXPECT_EQ(call.result, c.result) << call.report;
        EXPECT_TRUE(Has(call, c.reportHas)) << call.report;
        Call extract = Run(true, "xf " + Path("d.lzh") + " " + Path("out") + "/");
        EXPECT_NE(extract.result, 0) << extract.report;
        // The file a.txt may come out whole when the damage lies behind it, so just the second
        // entry is checked: no part of it may be left under its final name.
        EXPECT_EQ(ReadBytes(Path("out/d/b.txt")), "") << extract.report;
        RemoveTree(Path("out"));
    }
    // Without damage the same entries come out whole.
    WriteBytes(Path("d.lzh"), good);
    Call call = Run(true, "x " + Path("d.lzh") + " " + Path("out") + "/");
    EXPECT_EQ(call.result, 0) << call.report;
    EXPECT_EQ(ReadBytes(Path("out/a.txt")), "hello");
    EXPECT_EQ(ReadBytes(Path("out/d/b.txt")), "world");
}

TEST_P(ArchiveReaders, LzhReadsLevel3Headers) {
    // The first entry has a directory header and the second has none, so both ways to place a file
    // are covered at this level.
    WriteBytes(Path("l3.lzh"), Level3("d\xff", "a.txt", "hello") + Level3("", "b.txt", "world") + std::string(1, '\0'));
    Call call = Run(true, "x " + Path("l3.lzh") + " " + Path("out") + "/");
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(call.report, "extracted: d/a.txt\nextracted: b.txt\n2 extracted, 0 skipped, 0 refused, 0 failed\n");
    EXPECT_EQ(ReadBytes(Path("out/d/a.txt")), "hello");
    EXPECT_EQ(ReadBytes(Path("out/b.txt")), "world");
    // A level-3 header whose size runs past the file.
    std::string cut = Level3("", "c.txt", "data");
    // At level 3 the header size is a four-byte field at offset 24, not the two bytes at the start
    // used by level 2.
    cut.replace(24, 4, Le(60000, 4));
    WriteBytes(Path("cut.lzh"), cut);
    Call damaged = Run(true, "t " + Path("cut.lzh"));
    EXPECT_EQ(damaged.result, 4) << damaged.report;
    EXPECT_TRUE(Has(damaged, "header cut off")) << damaged.report;
}

INSTANTIATE_TEST_SUITE_P(Readers, ArchiveReaders, ::testing::ValuesIn(readers),
                         [](const ::testing::TestParamInfo<Reader>& p) { return ReaderName(p.param); });

// WindowsNameProblem returns null for a usable name and otherwise a text. It is called directly,
// so the Windows rules are tested on this platform as well.
TEST(ArchiveWindowsNames, DevicesStreamsAndBadEndsAreRefused) {
    struct Case {
        const char* name;
        bool refused;
    } cases[] = {
        {"readme.txt", false}, {"CON", true}, {"con.txt", true}, {"Nul", true}, {"aux.tar.gz", true},
        {"COM1", true}, {"lpt9.log", true}, {"COM0", true}, {"lpt0.txt", true}, {"COM10", false},
        {"COM¹", true}, {"com².txt", true}, {"LPT³", true}, {"LPT¹.log", true}, {"COM⁴", false}, {"COMµ", false},
        {"COM¹x", false}, {"CONSOLE", false},
        {"conin$", true}, {"file.txt:stream", true}, {"a<b", true}, {"what?", true}, {"dot.", true},
        {"blank ", true}, {"tab\tname", true}, {"日本.txt", false}, {".hidden", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arc::WindowsNameProblem(c.name) != nullptr, c.refused) << c.name;
}

} // namespace
} // namespace vk::test
#endif
