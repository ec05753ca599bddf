// INI profiles: the shared table of cases against our profile functions,
// where bare file names live, the atomic replace, and the three commands.
#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "common/encoding.h"
#include "interp/handlers.h"
#include "platform/profiles.h"
#include "support/files_fixture.h"
#include "support/profile_cases.h"

namespace vk::test {
namespace {

class ProfileTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        savedEncoding = scriptEncoding;
    }
    void TearDown() override {
        scriptEncoding = savedEncoding;
        unsetenv("VELKOR_WINDIR");
        FilesTest::TearDown();
    }
    static std::string Get(const std::string& file, const char* section, const char* key) {
        char value[LineReadSize];
        platform::ProfileGet(file.c_str(), section, key, value, sizeof value);
        return value;
    }
    // Names in the directory other than "." and "..".
    static int EntryCount(const std::string& directory) {
        int n = 0;
        DIR* d = opendir(directory.c_str());
        if (d == nullptr) return -1;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") ++n;
        }
        closedir(d);
        return n;
    }
    ScriptEncoding savedEncoding;
};

TEST_F(ProfileTest, SharedCases) {
    for (const ProfileCase& c : ProfileCases) {
        SCOPED_TRACE(c.name);
        scriptEncoding = c.doubleByte ? ScriptEncoding::Cp932 : ScriptEncoding::Utf8;
        std::string file = Path("case.ini");
        unlink(file.c_str());
        if (c.initial) WriteBytes(file, c.initial);
        for (const ProfileStep& s : c.steps) {
            if (s.op == ProfileOp::End) break;
            switch (s.op) {
            case ProfileOp::Write: platform::ProfileSet(file.c_str(), s.section, s.key, s.value); break;
            case ProfileOp::EraseKey: platform::ProfileRemoveKey(file.c_str(), s.section, s.key); break;
            case ProfileOp::EraseSection: platform::ProfileRemoveSection(file.c_str(), s.section); break;
            case ProfileOp::Read:
                EXPECT_EQ(Get(file, s.section, s.key), s.value) << "[" << s.section << "] " << s.key;
                break;
            case ProfileOp::End: break;
            }
        }
        if (c.finalText) {
            EXPECT_EQ(ReadBytes(file), c.finalText);
        }
        EXPECT_EQ(EntryCount(dir), Exists(file) ? 1 : 0) << "no temporary file is left behind";
    }
}

// Our rule, where other profile readers differ: a comment line is never an
// entry, not even for a key spelled with its ";".
TEST_F(ProfileTest, CommentLineIsNeverMatched) {
    WriteBytes(Path("c.ini"), "[s]\r\n;x=hidden\r\n  ;y=hidden\r\n");
    EXPECT_EQ(Get(Path("c.ini"), "s", ";x"), "");
    EXPECT_EQ(Get(Path("c.ini"), "s", ";y"), "");
    platform::ProfileSet(Path("c.ini").c_str(), "s", ";x", "new");
    EXPECT_EQ(ReadBytes(Path("c.ini")), "[s]\r\n;x=hidden\r\n  ;y=hidden\r\n;x=new\r\n");
}

TEST_F(ProfileTest, MissingFileReadsEmptyAndEraseCreatesNothing) {
    std::string file = Path("none.ini");
    EXPECT_EQ(Get(file, "a", "b"), "");
    platform::ProfileRemoveKey(file.c_str(), "a", "b");
    platform::ProfileRemoveSection(file.c_str(), "a");
    platform::ProfileSet(file.c_str(), "", "k", "v");
    EXPECT_FALSE(Exists(file));
}

TEST_F(ProfileTest, LongValueReadsAsItsFirst254Bytes) {
    std::string value(300, 'v');
    value[253] = 'e';
    ASSERT_EQ(platform::ProfileSet(Path("long.ini").c_str(), "s", "k", value.c_str()), 1);
    EXPECT_EQ(Get(Path("long.ini"), "s", "k"), value.substr(0, 254));
}

TEST_F(ProfileTest, ValueIsWrittenUpToItsFirstLineBreak) {
    ASSERT_EQ(platform::ProfileSet(Path("v.ini").c_str(), "s", "k", "one\r\n[evil]\r\nx=1"), 1);
    EXPECT_EQ(ReadBytes(Path("v.ini")), "[s]\r\nk=one\r\n");
}

TEST_F(ProfileTest, BareFileNameLivesInTheProfileDirectoryMadeOnFirstWrite) {
    std::string profileDir = Path("config/velkor");
    setenv("VELKOR_WINDIR", profileDir.c_str(), 1);
    EXPECT_EQ(Get("app.ini", "s", "k"), "");
    EXPECT_FALSE(Exists(profileDir)) << "reading makes no directory";
    ASSERT_EQ(platform::ProfileSet("app.ini", "s", "k", "v"), 1);
    EXPECT_EQ(ReadBytes(profileDir + "/app.ini"), "[s]\r\nk=v\r\n");
    EXPECT_EQ(Get("app.ini", "S", "K"), "v");
}

TEST_F(ProfileTest, ReplaceKeepsModeFollowsLinksAndRefusesUnreadableFiles) {
    std::string real = Path("real.ini");
    WriteBytes(real, "[s]\r\nk=1\r\n");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.ini", Path("link.ini").c_str()), 0);
    ASSERT_EQ(platform::ProfileSet(Path("link.ini").c_str(), "s", "k", "2"), 1);
    struct stat st, lst;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(lstat(Path("link.ini").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(ReadBytes(real), "[s]\r\nk=2\r\n");
    // A directory in the file's place is left alone.
    ASSERT_EQ(mkdir(Path("dir.ini").c_str(), 0777), 0);
    EXPECT_EQ(platform::ProfileSet(Path("dir.ini").c_str(), "s", "k", "v"), 0);
    EXPECT_EQ(platform::ProfileSet(Path("none/x.ini").c_str(), "s", "k", "v"), 0);
}

TEST_F(ProfileTest, CommandsReadWriteAndErase) {
    const StringSlot file = Text(Path("cmd.ini"));
    const StringSlot section = Text("Options");
    auto Read = [&](const char* key) {
        SetVar(2, "stale");
        EXPECT_EQ(ExecIniRead(Record(2, file, section, Text(key))), StepNext);
        return Var(2);
    };
    SetVar(0, "untouched");
    EXPECT_EQ(Read("size"), "");
    EXPECT_EQ(ExecIniWrite(Record(Text("12"), file, section, Text("size"))), StepNext);
    EXPECT_EQ(ExecIniWrite(Record(Text("blue"), file, section, Text("color"))), StepNext);
    EXPECT_EQ(ExecIniWrite(Record(Text("13"), file, section, Text("size"))), StepNext);
    EXPECT_EQ(Read("size"), "13");
    EXPECT_EQ(Read("color"), "blue");
    EXPECT_EQ(Var(0), "untouched");
    EXPECT_EQ(ExecIniErase(Record(file, section, Text("size"))), StepNext);
    EXPECT_EQ(Read("size"), "");
    EXPECT_EQ(Read("color"), "blue");
    // Without a key, or with an empty one, the whole section goes.
    for (int16_t key : {int16_t(-1), Text("")}) {
        EXPECT_EQ(ExecIniWrite(Record(Text("x"), file, section, Text("color"))), StepNext);
        EXPECT_EQ(ExecIniErase(Record(file, section, key)), StepNext);
        EXPECT_EQ(Read("color"), "");
        EXPECT_EQ(ReadBytes(Path("cmd.ini")), "");
    }
}

} // namespace
} // namespace vk::test
