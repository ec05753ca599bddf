// The archive bridge seen from scripts: loading the libraries from the
// library directory only, the ready flags, the line errors, the report in
// @var0 and its 255-byte cut, and the real libraries driven by scripts.
#if defined(VELKOR_ARCHIVE_FIXTURES)
#include <stdlib.h>
#include <unistd.h>

#include "archive_support.h"
#include "common/encoding.h"
#include "interp_script.h"
#include "shell/shell.h"

namespace vk::test {
namespace {

const std::string fakeDir = std::string(VELKOR_ARCHIVE_FIXTURES) + "/fake";
const std::string noEntryDir = std::string(VELKOR_ARCHIVE_FIXTURES) + "/noentry";
const std::string pluginDir = VELKOR_PLUGIN_DIR;

const char* const notReady[2] = {"@lhaは使用できる状態ではありません", "@Unzipは使用できる状態ではありません"};
const char* const callFailed[2] = {"LHA.DLLの呼出しに失敗しました。", "UNZIP.DLLの呼出しに失敗しました。"};
const char* const command[2] = {"@lha", "@unzip"};
const char* const check[2] = {"@checklha", "@checkunzip"};

// The report of the stand-in for "long N": N bytes 'a', 'b', ... 'z', 'a', ...
std::string Alphabet(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
}

class ArchiveBridge : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_NE(dir = MakeScratchDirectory(), "");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        startDirectory = cwd;
    }
    void TearDown() override {
        ASSERT_EQ(chdir(startDirectory.c_str()), 0);
        ShellDispatch(MsgDestroy, 0);
        unsetenv("VELKOR_SYSDIR");
        ASSERT_EQ(CreateWorkArea(), 1);
        RemoveTree(dir);
    }
    // Starts the program afresh with its libraries in directory, loading
    // them at the start as velkor.exe does, or leaving them to the first
    // archive command as velkor-cli does.
    void Restart(const std::string& directory, bool loadAtStart = true) {
        ShellDispatch(MsgDestroy, 0);
        setenv("VELKOR_SYSDIR", directory.c_str(), 1);
        ASSERT_EQ(CreateWorkArea(), 1);
        if (loadAtStart) LoadArchiveLibraries();
    }

    std::string dir;
    std::string startDirectory;
};

TEST_F(ArchiveBridge, WithoutLibrariesTheCommandsStopTheRun) {
    Restart(dir);
    EXPECT_EQ(workArea->lhaReady, 0);
    EXPECT_EQ(workArea->unzipReady, 0);
    EXPECT_EQ(lhaLibrary, nullptr);
    EXPECT_EQ(unzipLibrary, nullptr);
    for (int which = 0; which < 2; ++which) {
        Outcome o = RunLines({check[which], "@var1 = @var0", std::string(command[which]) + " \"l a.lzh\"", "@stop nomsg"});
        EXPECT_EQ(Var(1), "false");
        EXPECT_EQ(o.result, StepStop);
        EXPECT_EQ(o.boxes, std::vector<std::string>{LineError(notReady[which], 3)});
    }
}

TEST_F(ArchiveBridge, ALibraryWithoutItsEntryCountsAsMissing) {
    Restart(noEntryDir);
    EXPECT_EQ(workArea->lhaReady, 0);
    EXPECT_EQ(lhaLibrary, nullptr);  // released at once
    EXPECT_EQ(workArea->unzipReady, 1);
    EXPECT_NE(unzipLibrary, nullptr);
    Outcome o = RunLines({"@checklha", "@var1 = @var0", "@checkunzip", "@var2 = @var0", "@stop nomsg"});
    EXPECT_EQ(o.boxes, std::vector<std::string>{});
    EXPECT_EQ(Var(1), "false");
    EXPECT_EQ(Var(2), "true");
}

TEST_F(ArchiveBridge, LoadsOnlyFromTheLibraryDirectory) {
    // Libraries lying in the current directory, or a relative library
    // directory that names them, are never loaded.
    ASSERT_EQ(chdir(fakeDir.c_str()), 0);
    Restart(dir);
    EXPECT_EQ(workArea->lhaReady, 0);
    EXPECT_EQ(workArea->unzipReady, 0);
    ASSERT_EQ(chdir(VELKOR_ARCHIVE_FIXTURES), 0);
    Restart("fake");
    EXPECT_EQ(workArea->lhaReady, 0);
    EXPECT_EQ(workArea->unzipReady, 0);
    Restart(fakeDir);
    EXPECT_EQ(workArea->lhaReady, 1);
    EXPECT_EQ(workArea->unzipReady, 1);
    ShellDispatch(MsgDestroy, 0);
    EXPECT_EQ(lhaLibrary, nullptr);
    EXPECT_EQ(unzipLibrary, nullptr);
    EXPECT_EQ(lhaEntry, nullptr);
    EXPECT_EQ(unzipEntry, nullptr);
}

// velkor-cli leaves the loading to the first archive command of a script:
// nothing is loaded at creation, the first command settles both flags, and
// they stay settled (a library removed later is still loaded and usable).
TEST_F(ArchiveBridge, DeferredLoadingSettlesAtTheFirstArchiveCommand) {
    struct Case {
        const char* directory;
        std::vector<std::string> lines;
        std::string var1;
        std::vector<std::string> boxes;
        uint16_t ready;
    } cases[] = {
        {fakeDir.c_str(), {"@checkunzip", "@var1 = @var0", "@stop nomsg"}, "true", {}, 1},
        {fakeDir.c_str(), {"@lha \"long 3\"", "@var1 = @var0", "@stop nomsg"}, "abc", {}, 1},
        {dir.c_str(), {"@var1 = x", "@unzip \"long 3\"", "@stop nomsg"}, "x", {LineError(notReady[1], 2)}, 0},
    };
    for (const Case& c : cases) {
        Restart(c.directory, false);
        EXPECT_EQ(lhaLibrary, nullptr) << c.lines[0];
        EXPECT_EQ(unzipLibrary, nullptr) << c.lines[0];
        Outcome o = RunLines(c.lines);
        EXPECT_EQ(o.boxes, c.boxes) << c.lines[0];
        EXPECT_EQ(Var(1), c.var1) << c.lines[0];
        EXPECT_EQ(workArea->lhaReady, c.ready) << c.lines[0];
        EXPECT_EQ(workArea->unzipReady, c.ready) << c.lines[0];
        setenv("VELKOR_SYSDIR", dir.c_str(), 1);  // settled: no second look
        o = RunLines({"@checklha", "@stop nomsg"});
        EXPECT_EQ(Var(0), c.ready ? "true" : "false") << c.lines[0];
    }
}

TEST_F(ArchiveBridge, PutsTheReportIntoVar0) {
    Restart(fakeDir);
    struct Case {
        std::vector<std::string> lines;  // before the call, which is `CMD ARG`
        const char* argument;
        std::string var0;
    } cases[] = {
        {{}, "\"long 10\"", Alphabet(10)},
        {{}, "\"long 300\"", Alphabet(255)},
        {{}, "\"long 2047\"", Alphabet(255)},
        {{}, "flood", std::string(255, 'x')},
        {{"@var1 = \"long \" + \"30\""}, "@var1", Alphabet(30)},
        {{"@var1 = \"long \" + 256"}, "@var1", Alphabet(255)},
        {{}, "\"echo, with blanks\"", "echo, with blanks"},
        {{check[0]}, "silent", ""},
    };
    for (int which = 0; which < 2; ++which) {
        for (const Case& c : cases) {
            std::vector<std::string> lines = c.lines;
            lines.push_back(std::string(command[which]) + " " + c.argument);
            lines.push_back("@stop nomsg");
            Outcome o = RunLines(lines);
            EXPECT_EQ(o.result, StepStop) << c.argument;
            EXPECT_EQ(o.boxes, std::vector<std::string>{}) << c.argument;
            EXPECT_EQ(Var(0), c.var0) << command[which] << " " << c.argument;
        }
    }
}

// A failed call stops the run with the library's message and, under it,
// the line of the report that tells what went wrong.
TEST_F(ArchiveBridge, AFailedCallStopsTheRunWithTheLibrarysReasonAndKeepsVar0) {
    Restart(fakeDir);
    struct Case {
        const char* argument;
        const char* reason;
    };
    const Case cases[] = {
        {"fail", "it failed"},
        {"\"fail no entry matched|0 extracted, 0 skipped, 0 refused, 0 failed|\"", "no entry matched"},
        // the entries done and the summary are no reason; the first failure is
        {"\"fail extracted: a|ok: b|created: d/|skipped (exists): c|failed (CRC error): e|"
         "refused (absolute path): /f|1 extracted, 1 skipped, 1 refused, 1 failed|\"",
         "failed (CRC error): e"},
        // a listing line begins with blanks, a summary with a digit
        {"\"fail         12  2020-01-02 03:04  a.txt|damaged archive: bad header|1 entries, 12 bytes\"",
         "damaged archive: bad header"},
        // a report of nothing but success lines: its last line
        {"\"fail extracted: a|1 extracted, 0 skipped, 0 refused, 0 failed|\"",
         "1 extracted, 0 skipped, 0 refused, 0 failed"},
        {"\"fail |\"", ""},
    };
    for (const Case& c : cases) {
        for (int which = 0; which < 2; ++which) {
            Outcome o = RunLines({check[which], std::string(command[which]) + " " + c.argument, "@stop nomsg"});
            EXPECT_EQ(o.result, StepStop);
            std::string box = LineError(callFailed[which], 2);
            if (c.reason[0] != '\0') box += std::string("\n") + c.reason;
            EXPECT_EQ(o.boxes, std::vector<std::string>{box}) << c.argument;
            EXPECT_EQ(Var(0), "true");
        }
    }
}

// In a CP932 script the command line reaches the library exactly or not at
// all, and the report names exactly what the library wrote: a character
// CP932 cannot hold is shown as its code, never as a near neighbour.
TEST_F(ArchiveBridge, ConvertsTheCommandToUtf8AndTheReportBackExactly) {
    Restart(fakeDir);
    ScriptEncoding saved = scriptEncoding;
    scriptEncoding = ScriptEncoding::Cp932;
    const std::string japan = "\x93\xfa\x96\x7b";  // two characters in CP932, six bytes in UTF-8
    struct Case {
        std::string argument;
        std::vector<std::string> boxes;
        std::string var0;  // after @checklha's "true"
    } cases[] = {
        {"\"bytes " + japan + "\"", {}, "6"},
        {"\"" + japan + "\"", {}, japan},
        {"names", {},
         "extracted: a<U+301C>b.txt\nextracted: " + japan + "\n<U+1F600> <FF> \x81\x60\n"},
        // 0xFD is no CP932: the destination "out<FD>" would become "out\uFFFD".
        {"\"-d out\xfd a.zip\"", {LineError(callFailed[0], 2)}, "true"},
        {"\"x \x81\"", {LineError(callFailed[0], 2)}, "true"},
        // The cut keeps whole characters and whole codes.
        {"\"names 239\"", {}, std::string(239, 'x') + "extracted: a"},
        {"\"names 234\"", {}, std::string(234, 'x') + "extracted: a<U+301C>b"},
        {"\"names 218\"", {}, std::string(218, 'x') + "extracted: a<U+301C>b.txt\nextracted: "},
    };
    for (const Case& c : cases) {
        Outcome o = RunLines({"@checklha", "@lha " + c.argument, "@stop nomsg"});
        EXPECT_EQ(o.boxes, c.boxes) << c.argument;
        EXPECT_EQ(Var(0), c.var0) << c.argument;
    }
    scriptEncoding = saved;
}

// The real libraries, driven by scripts: those the build installs and those
// over our own readers.
TEST_F(ArchiveBridge, ScriptsUnpackAndListArchives) {
    std::vector<ZipItem> items = {{"a.txt", "hello"}, {"d/b.txt", "world"}};
    std::vector<ZipItem> many;
    for (int i = 0; i < 40; ++i) many.push_back({"entry" + std::to_string(i) + ".txt", "x"});
    for (Reader reader : readers) {
        SCOPED_TRACE(ReaderName(reader));
        Restart(ReaderDirectory(reader));
        ASSERT_EQ(workArea->lhaReady, 1);
        ASSERT_EQ(workArea->unzipReady, 1);
        std::string work = dir + "/" + ReaderName(reader);
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        WriteZip(work + "/s.zip", items);
        WriteZip(work + "/many.zip", many);
        ASSERT_EQ(chdir(work.c_str()), 0);

        Outcome o = RunLines({"@var1 = \"-d out \" + s.zip", "@unzip @var1", "@var2 = @var0",
                              "@unzip \"-l many.zip\"", "@stop nomsg"});
        EXPECT_EQ(o.boxes, std::vector<std::string>{});
        EXPECT_EQ(Var(2), "extracted: a.txt\nextracted: d/b.txt\n2 extracted, 0 skipped, 0 refused, 0 failed\n");
        EXPECT_EQ(ReadBytes(work + "/out/d/b.txt"), "world");
        char report[ArchiveReportSize];
        ASSERT_EQ(Unzip(reader)("-l many.zip", report, sizeof report), 0);
        ASSERT_GT(strlen(report), 255u);
        EXPECT_EQ(Var(0), std::string(report, 255));

        o = RunLines({"@unzip \"-t none.zip\"", "@stop nomsg"});
        EXPECT_EQ(o.boxes, std::vector<std::string>{LineError(callFailed[1], 1) +
                                                    "\ncannot open the archive: none.zip"});

        if (!HaveJlha()) continue;
        WriteLzh(work + "/s.lzh", items);
        o = RunLines({"@lha \"e s.lzh flat/\"", "@var1 = @var0", "@lha \"t s.lzh\"", "@stop nomsg"});
        EXPECT_EQ(o.boxes, std::vector<std::string>{});
        EXPECT_EQ(Var(1), "extracted: a.txt\nextracted: d/b.txt\n2 extracted, 0 skipped, 0 refused, 0 failed\n");
        EXPECT_EQ(ReadBytes(work + "/flat/b.txt"), "world");
        EXPECT_EQ(Var(0), "ok: a.txt\nok: d/b.txt\n2 entries tested, 0 bad\n");
    }
}

} // namespace
} // namespace vk::test
#endif
