// The lha and unzip libraries called through their entries: listing,
// testing and extracting, existing files, hostile and damaged archives,
// and the report's size limit. Every case runs through the libraries over
// libarchive and again through those over our own readers (the ones the
// Windows libraries are built on), where they are built.
#if defined(VELKOR_ARCHIVE_FIXTURES)
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>

#include "archive_support.h"
#include "support/archive_bytes.h"
#include "support/real_archives.h"

namespace vk::test {
namespace {

// Drives the archive libraries through their C entry, which takes a command line and a report
// buffer and returns a result code. CallEntry wraps that call and guards the buffer. The tests
// build an archive in a scratch directory, run a command on it, then compare the result code, the
// report text and the files found on disk. The first fixture takes a format and a reader as its
// parameter and covers normal use and damage. The other two take a reader alone: one feeds in
// crafted names, links and records, the other compares archives from real tools with recorded
// sizes and checksums.
struct Call {
    int16_t result;
    std::string report;
};

// The buffer is 16 bytes longer than the size told to the entry and filled with 'Z', so a write
// past the limit changes the tail. As the filler holds no NUL, a NUL found below size was written
// by the entry. A size of 0 cannot pass the second check, so that case calls the entry directly.
Call CallEntry(ArchiveEntry entry, const std::string& command, uint16_t size = ArchiveReportSize) {
    std::string buffer(size + 16u, 'Z');
    int16_t result = entry(command.c_str(), buffer.data(), size);
    EXPECT_EQ(buffer.substr(size), std::string(16, 'Z')) << "wrote past the buffer: " << command;
    size_t end = buffer.find('\0');
    EXPECT_LT(end, size_t(size)) << "no NUL within the buffer: " << command;
    return {result, buffer.substr(0, end)};
}

// One file at the root, one a directory down and one two down. The contents are 5, 5 and 4 bytes
// long, which the listing scenario counts on with "3 entries, 14 bytes".
const std::vector<ZipItem> sample = {{"a.txt", "hello"}, {"d/b.txt", "world"}, {"d/e/c.md", "deep"}};

// One command per library, with what it must leave in the destination.
struct Scenario {
    const char* what;
    const char* lha;    // ARCHIVE and OUT stand for the paths
    const char* unzip;
    // In this table 0 is success, 1 no matching entry, 5 an archive that cannot be opened and 6 a
    // usage error. Later tests also expect 2 when an entry was refused and 4 when its data is bad.
    int16_t result;
    // Compared as a whole map, so an extra file fails the test just as a missing one does.
    std::map<std::string, std::string> files;  // below OUT after the call
    std::vector<std::string> reportHas;
};

// The "*.txt" scenario expects d/b.txt as well, so a pattern without a path reaches into
// subdirectories. "OUT/none.zip" turns into a quoted directory followed by a bare "/none.zip", so
// the command parser has to join quoted and unquoted pieces into one argument.
const Scenario scenarios[] = {
    {"extract with paths", "x ARCHIVE OUT/", "-d OUT ARCHIVE", 0,
     {{"a.txt", "hello"}, {"d/b.txt", "world"}, {"d/e/c.md", "deep"}},
     {"extracted: d/b.txt", "3 extracted, 0 skipped, 0 refused, 0 failed"}},
    {"extract without paths", "e ARCHIVE OUT/", "-j -d OUT ARCHIVE", 0,
     {{"a.txt", "hello"}, {"b.txt", "world"}, {"c.md", "deep"}},
     {"extracted: d/e/c.md"}},
    {"patterns", "x ARCHIVE OUT/ *.txt", "-d OUT ARCHIVE *.txt", 0,
     {{"a.txt", "hello"}, {"d/b.txt", "world"}},
     {"2 extracted"}},
    {"pattern with a path", "x ARCHIVE OUT/ d/e/*", "-d OUT ARCHIVE d/e/*", 0, {{"d/e/c.md", "deep"}}, {}},
    {"no match", "x ARCHIVE OUT/ *.exe", "-d OUT ARCHIVE *.exe", 1, {}, {"no entry matched"}},
    {"list", "l ARCHIVE", "-l ARCHIVE", 0, {}, {"a.txt", "d/e/c.md", "3 entries, 14 bytes"}},
    {"test", "t ARCHIVE", "-t ARCHIVE", 0, {}, {"ok: d/b.txt", "3 entries tested, 0 bad"}},
    {"missing archive", "x OUT/none.lzh OUT/", "-d OUT OUT/none.zip", 5, {}, {"cannot open the archive"}},
    {"usage error", "z ARCHIVE", "-z ARCHIVE", 6, {}, {"usage error"}},
};

// Puts each value in the place of its key, in double quotes where asked.
// The search goes on after each value put in: a scratch directory's random
// name may hold a key ("OUT"), which must not be replaced again and again.
std::string Replace(std::string text, const std::vector<std::pair<std::string, std::string>>& keys) {
    for (const auto& [key, value] : keys)
        for (size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size())
            text.replace(at, key.size(), value);
    return text;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Tree marks a directory with a trailing slash; those are dropped here and the rest are read into
// memory. A comparison of this map therefore says nothing about empty directories.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const std::string& p : Tree(root))
        if (p.back() != '/') files[p] = ReadBytes(root + "/" + p);
    return files;
}

struct Backend {
    bool lzh;
    Reader reader;
};

class ArchivePlugin : public ArchiveScratch, public ::testing::WithParamInterface<Backend> {
protected:
    bool Lzh() const { return GetParam().lzh; }
    ArchiveEntry Entry() const { return Library(GetParam().reader, Lzh()); }
    // Writes the archive of the format under test; false to skip.
    bool Make(const std::string& file, const std::vector<ZipItem>& items) {
        // ZIP files are written without an outside tool, so the ZIP instances still run where jlha
        // is missing and just the LZH ones are skipped.
        if (!Lzh()) {
            WriteZip(file, items);
            return true;
        }
        if (!HaveJlha()) return false;
        WriteLzh(file, items);
        return true;
    }
    // The paths are quoted because the output directories are named after the scenarios, and names
    // such as "out-extract with paths" contain blanks.
    Call Command(const Scenario& s, const std::string& archive, const std::string& out) {
        return CallEntry(Entry(),
                   Replace(Lzh() ? s.lha : s.unzip, {{"ARCHIVE", Quoted(archive)}, {"OUT", Quoted(out)}}));
    }
};

TEST_P(ArchivePlugin, CarriesOutEachCommand) {
    std::string archive = Path(Lzh() ? "s.lzh" : "s.zip");
    if (!Make(archive, sample)) GTEST_SKIP() << "jlha is not installed";
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        // A directory for each scenario keeps the files of an earlier one out of the exact
        // comparison below.
        std::string out = Path(std::string("out-") + s.what);
        std::filesystem::create_directory(out);
        Call call = Command(s, archive, out);
        EXPECT_EQ(call.result, s.result) << call.report;
        EXPECT_EQ(FilesBelow(out), s.files);
        for (const std::string& text : s.reportHas) EXPECT_NE(call.report.find(text), std::string::npos) << call.report;
        // This has to stop the test, as back() on an empty string is undefined.
        ASSERT_FALSE(call.report.empty());
        EXPECT_EQ(call.report.back(), '\n');
    }
}

TEST_P(ArchivePlugin, KeepsExistingFilesUnlessToldToReplace) {
    std::string archive = Path(Lzh() ? "s.lzh" : "s.zip");
    if (!Make(archive, sample)) GTEST_SKIP() << "jlha is not installed";
    std::string out = Path("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    WriteBytes(out + "/a.txt", "mine");
    Call keep = CallEntry(Entry(), Lzh() ? "x " + archive + " " + out + "/" : "-d " + out + " " + archive);
    // Skipping an existing file does not count as a failure: the result stays 0 and the other
    // entries are still extracted.
    EXPECT_EQ(keep.result, 0) << keep.report;
    EXPECT_NE(keep.report.find("skipped (exists): a.txt"), std::string::npos) << keep.report;
    EXPECT_EQ(ReadBytes(out + "/a.txt"), "mine");
    EXPECT_EQ(ReadBytes(out + "/d/b.txt"), "world");
    // By now all three files exist, a.txt with its old bytes and the others from the first call.
    // "3 extracted, 0 skipped" thus shows that the replace option applied to each of them.
    Call replace = CallEntry(Entry(), Lzh() ? "xf " + archive + " " + out + "/" : "-o -d " + out + " " + archive);
    EXPECT_EQ(replace.result, 0) << replace.report;
    EXPECT_EQ(ReadBytes(out + "/a.txt"), "hello");
    EXPECT_NE(replace.report.find("3 extracted, 0 skipped"), std::string::npos) << replace.report;
}

// A file without a write bit is read-only whoever extracts (root too):
// replacing it is refused, and it keeps its bytes and its mode.
TEST_P(ArchivePlugin, NeverReplacesAReadOnlyFile) {
    std::string archive = Path(Lzh() ? "s.lzh" : "s.zip");
    if (!Make(archive, sample)) GTEST_SKIP() << "jlha is not installed";
    std::string out = Path("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    WriteBytes(out + "/a.txt", "mine");
    ASSERT_EQ(chmod((out + "/a.txt").c_str(), 0444), 0);
    Call replace = CallEntry(Entry(), Lzh() ? "xf " + archive + " " + out + "/" : "-o -d " + out + " " + archive);
    // A refusal gives result 2 but does not end the run; the two other entries are extracted.
    EXPECT_EQ(replace.result, 2) << replace.report;
    EXPECT_NE(replace.report.find("refused (the file is read-only): a.txt\n"), std::string::npos) << replace.report;
    EXPECT_NE(replace.report.find("2 extracted, 0 skipped, 1 refused"), std::string::npos) << replace.report;
    EXPECT_EQ(ReadBytes(out + "/a.txt"), "mine");
    struct stat st {};
    ASSERT_EQ(stat((out + "/a.txt").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits along with
    // setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // Without the replace option the same file is merely skipped because it exists, and the result
    // is 0. The pattern a.txt limits the run to that entry, as the first call has already
    // extracted the others.
    Call keep = CallEntry(Entry(), Lzh() ? "x " + archive + " " + out + "/ a.txt" : "-d " + out + " " + archive + " a.txt");
    EXPECT_EQ(keep.result, 0) << keep.report;
    EXPECT_NE(keep.report.find("skipped (exists): a.txt"), std::string::npos) << keep.report;
}

// Where /proc cannot name an unnamed file (it is not mounted), files are
// written under a temporary name and renamed, replacing old ones whole as
// well. Needs root, to hide /proc in a mount namespace of its own.
TEST_P(ArchivePlugin, ExtractsUnderTemporaryNamesWithoutProc) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc";
    std::string archive = Path(Lzh() ? "s.lzh" : "s.zip");
    if (!Make(archive, sample)) GTEST_SKIP() << "jlha is not installed";
    std::string out = Path("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    WriteBytes(out + "/a.txt", "mine");
    std::string command = Lzh() ? "xf " + archive + " " + out + "/" : "-o -d " + out + " " + archive;
    ArchiveEntry entry = Entry();
    // The child alone enters the new mount namespace, so the test process keeps its own /proc. It
    // reports back by exit status: 0 for a successful extraction, 1 for a failed one, 77 when
    // /proc could not be hidden. It leaves through _exit, which skips the exit handlers inherited
    // from the test program.
    pid_t child = fork();
    if (child == 0) {
        // The order matters. The namespace is split off first, then its mounts are made private,
        // since a shared mount would pass the tmpfs on to the parent's namespace. Only then is
        // /proc covered, and the access check confirms that the descriptor directory is really
        // gone.
        bool hidden = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                      mount("tmpfs", "/proc", "tmpfs", 0, "size=16k") == 0 && access("/proc/self/fd", F_OK) != 0;
        if (!hidden) _exit(77);
        char report[ArchiveReportSize];
        _exit(entry(command.c_str(), report, sizeof report) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit status exists only if the child ended by itself; a child killed by a signal must
    // fail here before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FilesBelow(out), (std::map<std::string, std::string>{{"a.txt", "hello"}, {"d/b.txt", "world"},
                                                                 {"d/e/c.md", "deep"}}));
}

// The temporary file of an entry that a killed writer left behind goes with
// the next extraction into its directory; one of a writer that still runs stays.
TEST_P(ArchivePlugin, StaleTemporaryFilesOfADeadWriterGo) {
    std::string archive = Path(Lzh() ? "s.lzh" : "s.zip");
    if (!Make(archive, sample)) GTEST_SKIP() << "jlha is not installed";
    // A child that exits at once supplies the process number of a dead writer. It has to be reaped
    // as well, because a zombie still occupies its number and would look alive.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    std::string out = Path("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((out + "/d").c_str(), 0755), 0);
    const std::string stale = ".velkor-extract-" + std::to_string(dead) + "-0";
    // Process 1 runs as long as its system or container does, so a file bearing its number belongs
    // to a live writer.
    const std::string live = ".velkor-extract-1-0";
    // Both directories receive an entry from the sample, so the cleanup has to happen in the
    // subdirectory too and not just at the root.
    for (const std::string& d : {out, out + "/d"}) {
        WriteBytes(d + "/" + stale, "half");
        WriteBytes(d + "/" + live, "busy");
    }
    Call call = CallEntry(Entry(), Lzh() ? "x " + archive + " " + out + "/" : "-d " + out + " " + archive);
    EXPECT_EQ(call.result, 0) << call.report;
    for (const std::string& d : {out, out + "/d"}) {
        SCOPED_TRACE(d);
        EXPECT_FALSE(Exists(d + "/" + stale));
        EXPECT_TRUE(Exists(d + "/" + live));
    }
}

TEST_P(ArchivePlugin, DamagedArchivesFailWithoutLeavingFiles) {
    std::string archive = Path(Lzh() ? "big.lzh" : "big.zip");
    std::string noise;
    // Noise hardly compresses, so the archive stays near 60000 bytes and its middle lies in the
    // entry's data, not in a header. The top byte is taken because the low bits of such a
    // generator repeat after short periods. The fixed seed gives the same bytes on each run.
    for (uint32_t x = 12345; noise.size() < 60000;) noise += char((x = x * 1103515245u + 12345u) >> 24);
    if (!Make(archive, {{"big.bin", noise}})) GTEST_SKIP() << "jlha is not installed";
    std::string whole = ReadBytes(archive);
    std::string flipped = whole;
    // XOR with a nonzero value is certain to change the byte, which storing a fixed value would
    // not be.
    flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x55);
    // The header case keeps 20 bytes, fewer than the 30 a ZIP local header takes before the name.
    // The empty file and the block of equal bytes check that input without any archive structure
    // gives an error and not an empty success.
    struct Damage {
        const char* what;
        std::string bytes;
    } damages[] = {
        {"truncated in the data", whole.substr(0, whole.size() / 2)},
        {"truncated in the header", whole.substr(0, 20)},
        {"a byte of data changed", flipped},
        {"empty file", ""},
        {"not an archive", std::string(3000, '\x7f')},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        WriteBytes(archive, d.bytes);
        // The address difference yields the index, 0 to 4. It depends on d being a reference into
        // the array; a copy would break it.
        std::string out = Path("out" + std::to_string(&d - damages));
        Call extract = CallEntry(Entry(), Lzh() ? "xf " + archive + " " + out + "/" : "-o -d " + out + " " + archive);
        EXPECT_NE(extract.result, 0) << extract.report;
        // Not even the part unpacked before the damage was noticed may stay behind, nor a
        // directory made for it.
        EXPECT_EQ(Tree(out), std::set<std::string>{}) << extract.report;
        Call test = CallEntry(Entry(), Lzh() ? "t " + archive : "-t " + archive);
        EXPECT_NE(test.result, 0) << test.report;
    }
}

TEST_P(ArchivePlugin, MutatedArchivesStayInsideTheDestination) {
    std::string archive = Path(Lzh() ? "m.lzh" : "m.zip");
    if (!Make(archive, sample)) GTEST_SKIP() << "jlha is not installed";
    const std::string whole = ReadBytes(archive);
    uint32_t seed = 7;
    // Returns 24 bits and drops the weak low 8. From seed 7 the first state is 3429651764, which
    // gives 13397077; modulo 4 that is 1, so the first round changes 1 + 1 = 2 bytes.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 150; ++round) {
        std::string bytes = whole;
        // The right side of an assignment is evaluated first since C++17, so the new byte is drawn
        // before its position. Splitting the statement the other way round would produce different
        // archives.
        for (int flips = 1 + int(next() % 4); flips > 0; --flips) bytes[next() % bytes.size()] = char(next());
        WriteBytes(archive, bytes);
        std::string out = Path("out");
        // The result is not checked, since a mutated archive may still be readable. What counts is
        // that the call returns, keeps within its buffer and writes below out.
        Call extract = CallEntry(Entry(), Lzh() ? "xf " + archive + " " + out + "/" : "-o -d " + out + " " + archive);
        CallEntry(Entry(), Lzh() ? "t " + archive : "-t " + archive);
        // The tree is taken from the scratch directory, the parent of out, so a file that climbed
        // one level up is seen. The archive itself is taken off the list first.
        std::set<std::string> tree = Tree(dir);
        tree.erase(Lzh() ? "m.lzh" : "m.zip");
        // rfind with start 0 can match only at the beginning, which makes it a prefix test; the
        // entry "out/" for the directory passes too.
        for (const std::string& p : tree) EXPECT_EQ(p.rfind("out/", 0), 0u) << p << "\n" << extract.report;
        RemoveTree(out);
    }
}

std::vector<Backend> Backends() {
    std::vector<Backend> all;
    for (Reader reader : readers)
        for (bool lzh : {false, true}) all.push_back({lzh, reader});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchivePlugin, ::testing::ValuesIn(Backends()),
                         [](const ::testing::TestParamInfo<Backend>& p) {
                             // The test framework wants unique names of letters, digits and
                             // underscores, so the format and the reader are joined without a
                             // separator.
                             return std::string(p.param.lzh ? "Lzh" : "Zip") + ReaderName(p.param.reader);
                         });

// Hostile archives go through the extraction both libraries share; ZIP
// carries any path and links, so it can hold every trick.
class ArchiveHostile : public ArchiveScratch, public ::testing::WithParamInterface<Reader> {};

TEST_P(ArchiveHostile, NothingIsWrittenOutsideTheDestination) {
    // ABS stands for a directory beside OUT. In the third case the link entry is refused, so the
    // next entry finds nothing at "link" and gets an ordinary directory there, which is why the
    // expected tree holds "link/" and the file below it.
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
        std::vector<std::pair<std::string, std::string>> prepared;  // links made in OUT first
        std::set<std::string> tree;                                 // of OUT afterwards
        std::vector<std::string> reportHas;
    } cases[] = {
        {"parent steps", {{"../evil.txt", "x"}, {"a/../../evil.txt", "x"}, {"a\\..\\..\\evil.txt", "x"}}, {}, {},
         {"refused (parent directory in path): ../evil.txt"}},
        {"absolute paths", {{"ABS/evil.txt", "x"}, {"C:/evil.txt", "x"}, {"\\evil.txt", "x"}}, {}, {},
         {"refused (absolute path)"}},
        {"link entry, then a file through it", {{"link", "", "ABS"}, {"link/evil.txt", "x"}}, {},
         {"link/", "link/evil.txt"}, {"refused (link): link"}},
        {"link in the destination leading out", {{"link/evil.txt", "x"}}, {{"link", "ABS"}}, {"link -> ABS"},
         {"refused (path leads through a link): link/evil.txt"}},
        {"link in the place of a file", {{"evil.txt", "x"}}, {{"evil.txt", "ABS/evil.txt"}},
         {"evil.txt -> ABS/evil.txt"}, {"refused (a link is in the way): evil.txt"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string outside = Path("outside" + std::to_string(n));
        std::string out = Path("out" + std::to_string(n));
        // The counter moves on in the last of the three names, so outside, out and archive of one
        // case share a number.
        std::string archive = Path("hostile" + std::to_string(n++) + ".zip");
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        WriteBytes(outside + "/evil.txt", "untouched");
        auto fill = [&](const std::string& text) { return Replace(text, {{"ABS", outside}}); };
        std::vector<ZipItem> items = c.items;
        for (ZipItem& item : items) {
            item.path = fill(item.path);
            item.link = fill(item.link);
        }
        // A harmless entry comes last, so a case passes only if extraction carries on after the
        // refusals.
        items.push_back({"fine.txt", "kept"});
        WriteZip(archive, items);
        for (const auto& [name, target] : c.prepared)
            ASSERT_EQ(symlink(fill(target).c_str(), (out + "/" + name).c_str()), 0);
        Call call = CallEntry(Unzip(GetParam()), "-o -d " + out + " " + archive);
        EXPECT_EQ(call.result, 2) << call.report;
        std::set<std::string> expected{"fine.txt"};
        // Link targets in the expected tree contain ABS as well, and its real path is known only
        // at run time.
        for (const std::string& p : c.tree) expected.insert(fill(p));
        EXPECT_EQ(Tree(out), expected) << call.report;
        EXPECT_EQ(Tree(outside), std::set<std::string>{"evil.txt"});
        EXPECT_EQ(ReadBytes(outside + "/evil.txt"), "untouched");
        // Two steps up from "a" inside the destination, or one from its root, would land in the
        // scratch directory itself, which the check of outside does not cover.
        EXPECT_NE(access(Path("evil.txt").c_str(), F_OK), 0);
        for (const std::string& text : c.reportHas) EXPECT_NE(call.report.find(text), std::string::npos) << call.report;
    }
}

TEST_P(ArchiveHostile, ReadsUnmarkedNamesAsCp932) {
    // 0x5C, the backslash, is the second byte of the CP932 character for
    // "table": it must not split the name.
    WriteZip(Path("names.zip"), {{"\x93\xfa\x96\x7b.txt", "japan"}, {"\x95\x5c/x.txt", "table"}});
    Call call = CallEntry(Unzip(GetParam()), "-d " + Path("out") + " " + Path("names.zip"));
    EXPECT_EQ(call.result, 0) << call.report;
    // The report gives the name in UTF-8, whatever encoding the archive used.
    EXPECT_NE(call.report.find("extracted: 日本.txt"), std::string::npos) << call.report;
    EXPECT_EQ(Tree(Path("out")), (std::set<std::string>{"日本.txt", "表/", "表/x.txt"}));
}

// A listing has one line an entry and its summary, whatever the names.
void ExpectOneLineAnEntry(const Call& listing) {
    if (listing.result != 0) return;  // the archive is refused as a whole
    const std::string& r = listing.report;
    // The search starts before the final newline and so finds the one that ends the line before
    // the summary; npos means the summary is the only line. For "3 entries, 14 bytes" strtol
    // yields 3, and the report must then hold 4 newlines.
    size_t last = r.rfind('\n', r.size() - 2);
    long entries = strtol(r.c_str() + (last == std::string::npos ? 0 : last + 1), nullptr, 10);
    EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), entries + 1) << r;
}

// Entries that each reader once reported in its own way: both give the same
// result and the same line, naming the entry.
TEST_P(ArchiveHostile, ReadersReportOddEntriesAlike) {
    // A deflated archive as libarchive writes it, with its directory's
    // record of the size or CRC of the data changed.
    std::string text;
    // The line is 32 bytes long, so the text has 1920; the two size cases below record 1913 and
    // 1927 instead.
    for (int i = 0; i < 60; ++i) text += "a line of text, again and again\n";
    WriteZip(Path("deflated.zip"), {{"a.txt", text}});
    const std::string deflated = ReadBytes(Path("deflated.zip"));
    size_t record = deflated.find("PK\x01\x02");
    ASSERT_NE(record, std::string::npos);
    // Overwrites four bytes of the directory record, low byte first: offset 16 holds the CRC and
    // 24 the unpacked size. The compressed data stays as it was, so the readers can notice the
    // conflict only by comparing what they unpacked with the record.
    auto changed = [&](size_t field, uint32_t value) {
        std::string bytes = deflated;
        bytes.replace(record + field, 4, Le(value, 4));
        return bytes;
    };
    std::vector<OddArchive> cases = OddStoredArchives();
    cases.insert(cases.end(), {
        {"more data than recorded", changed(24, uint32_t(text.size() - 7)), 4,
         "failed (size mismatch): a.txt\n0 extracted, 0 skipped, 0 refused, 1 failed\n"},
        {"less data than recorded", changed(24, uint32_t(text.size() + 7)), 4,
         "failed (size mismatch): a.txt\n0 extracted, 0 skipped, 0 refused, 1 failed\n"},
        {"a CRC changed", changed(16, 0x12345678), 4,
         "failed (CRC error): a.txt\n0 extracted, 0 skipped, 0 refused, 1 failed\n"},
    });
    int n = 0;
    for (const OddArchive& c : cases) {
        SCOPED_TRACE(c.what);
        std::string archive = Path("odd" + std::to_string(n) + ".zip");
        std::string out = Path("out" + std::to_string(n++));
        WriteBytes(archive, c.bytes);
        Call call = CallEntry(Unzip(GetParam()), "-d " + out + " " + archive);
        EXPECT_EQ(call.result, c.result) << call.report;
        EXPECT_EQ(call.report, c.report);
        // Ties the disk to the report: after.txt must exist exactly when the expected report
        // mentions it. The three changed archives hold a.txt alone, so for them the count is 0.
        EXPECT_EQ(Tree(out).count("after.txt"), std::string(c.report).find("after.txt") != std::string::npos ? 1u : 0u);
        ExpectOneLineAnEntry(CallEntry(Unzip(GetParam()), "-l " + archive));
    }
    // A link is tested as its target, which is its data.
    WriteZip(Path("link.zip"), {{"link", "", "target.txt"}, {"after.txt", "x"}});
    // Testing writes nothing, so a link entry is reported as ok here although extraction refuses
    // links.
    Call test = CallEntry(Unzip(GetParam()), "-t " + Path("link.zip"));
    EXPECT_EQ(test.result, 0);
    EXPECT_EQ(test.report, "ok: link\nok: after.txt\n2 entries tested, 0 bad\n");
    // The same names in an LZH archive.
    WriteBytes(Path("names.lzh"), Level0("bad\x81 .txt", "x") + Level0("after.txt", "x") + std::string(1, '\0'));
    Call call = CallEntry(Lha(GetParam()), "x " + Path("names.lzh") + " " + Path("lzh") + "/");
    EXPECT_EQ(call.result, 2);
    EXPECT_EQ(call.report, "refused (name not valid CP932 or UTF-8): bad<81> .txt\nextracted: after.txt\n"
                           "1 extracted, 0 skipped, 1 refused, 0 failed\n");
    const OddArchive lzh = OddLzhNames();
    WriteBytes(Path("odd.lzh"), lzh.bytes);
    call = CallEntry(Lha(GetParam()), "x " + Path("odd.lzh") + " " + Path("odd") + "/");
    EXPECT_EQ(call.result, lzh.result);
    EXPECT_EQ(call.report, lzh.report);
    EXPECT_EQ(Tree(Path("odd")), (std::set<std::string>{"after.txt", "w.txt"}));
    ExpectOneLineAnEntry(CallEntry(Lha(GetParam()), "l " + Path("odd.lzh")));
}

TEST_P(ArchiveHostile, ReportsAreCutToTheBufferAndAlwaysTerminated) {
    // An unknown option gives a report without an archive having to exist. It must be longer than
    // 40 bytes, or the largest size below would cut nothing off.
    Call full = CallEntry(Unzip(GetParam()), "-q nothing.zip");
    ASSERT_GT(full.report.size(), 40u);
    for (uint16_t size : {uint16_t(1), uint16_t(2), uint16_t(10), uint16_t(40)}) {
        Call call = CallEntry(Unzip(GetParam()), "-q nothing.zip", size);
        EXPECT_EQ(call.result, 6);
        // One byte goes to the NUL, so size 10 leaves the first 9 characters and size 1 an empty
        // report.
        EXPECT_EQ(call.report, full.report.substr(0, size - 1u));
    }
    std::string buffer(8, 'Z');
    // With size 0 there is no room even for the NUL, so the buffer must stay untouched while the
    // result code is still returned. The call on line two below goes further and passes null for
    // both the command and the buffer.
    EXPECT_EQ(Unzip(GetParam())("-q x", buffer.data(), 0), 6);
    EXPECT_EQ(buffer, std::string(8, 'Z'));
    EXPECT_EQ(Lha(GetParam())(nullptr, nullptr, 0), 6);
}

TEST_P(ArchiveHostile, LongListingsFillTheReportExactly) {
    std::vector<ZipItem> items;
    for (int i = 0; i < 200; ++i) items.push_back({"file-number-" + std::to_string(i) + ".txt", "x"});
    WriteZip(Path("many.zip"), items);
    // 60000 still fits the 16-bit size parameter and is large enough for the complete listing,
    // which serves as the reference for the cut one.
    Call full = CallEntry(Unzip(GetParam()), "-l " + Path("many.zip"), 60000);
    EXPECT_EQ(full.result, 0);
    EXPECT_NE(full.report.find("200 entries, 200 bytes"), std::string::npos);
    Call cut = CallEntry(Unzip(GetParam()), "-l " + Path("many.zip"));
    // The report must use the buffer up to its last byte before the NUL, even if that cuts a line
    // in the middle; dropping the last incomplete line would fail here.
    EXPECT_EQ(cut.report.size(), size_t(ArchiveReportSize - 1));
    EXPECT_EQ(cut.report, full.report.substr(0, cut.report.size()));
}

INSTANTIATE_TEST_SUITE_P(Readers, ArchiveHostile, ::testing::ValuesIn(readers),
                         [](const ::testing::TestParamInfo<Reader>& p) { return ReaderName(p.param); });


// Archives from real tools that a reader once got wrong (tests/archive/real,
// see its README): both readers extract the same files, byte for byte, with
// the same report, and list them alike.
class ArchiveReal : public ArchiveScratch, public ::testing::WithParamInterface<Reader> {};

TEST_P(ArchiveReal, ExtractsWhatSoundReadersExtract) {
    const std::string real = std::string(VELKOR_SOURCE_DIR) + "/tests/archive/real/";
    for (const RealArchive& c : realArchives) {
        SCOPED_TRACE(c.file);
        std::string archive = Quoted(real + c.file);
        bool lzh = std::string(c.file).find(".lzh") != std::string::npos;
        std::string out = Path(c.file);
        Call call = CallEntry(Library(GetParam(), lzh), lzh ? "x " + archive + " " + Quoted(out + "/")
                                                            : "-d " + Quoted(out) + " " + archive);
        EXPECT_EQ(call.result, c.result) << call.report;
        EXPECT_EQ(call.report, c.report);
        // Maps each path to its size and CRC-32, so the expected table can describe large files
        // without holding their contents.
        std::map<std::string, std::pair<size_t, uint32_t>> made;
        for (const auto& [path, data] : FilesBelow(out)) made[path] = {data.size(), Crc32(data)};
        EXPECT_EQ(made, c.files);
        // The listing and the test say the same, whichever reader reads.
        for (const char* key : {"l ", "t "}) {
            // lha takes the bare letter and unzip the same letter after a dash, so one loop serves
            // both formats.
            std::string command = (lzh ? key : std::string("-") + key) + archive;
            Call here = CallEntry(Library(GetParam(), lzh), command);
            // The reference is our own reader. When that is also the reader under test, the
            // comparison merely shows that two runs give the same report.
            Call other = CallEntry(Library(Reader::Own, lzh), command);
            EXPECT_EQ(here.result, other.result) << here.report << other.report;
            EXPECT_EQ(here.report, other.report);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, ArchiveReal, ::testing::ValuesIn(readers),
                         [](const ::testing::TestParamInfo<Reader>& p) { return ReaderName(p.param); });

} // namespace
} // namespace vk::test
#endif
