// INI profiles: the shared table of cases against our profile functions,
// where bare file names live, the atomic replace, and the three commands.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/encoding.h"
#include "interp/handlers.h"
#include "commands/inifile.h"
#include "commands/profilestore.h"
#include "platform/profiles.h"
#include "support/files_fixture.h"
#include "support/profile_cases.h"

namespace vk::test {
namespace {

// Names and values are scanned as the script's encoding says.
bool Dbcs() { return scriptEncoding == ScriptEncoding::Cp932; }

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
        ProfileGet(file.c_str(), section, key, Dbcs(), value, sizeof value);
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
            case ProfileOp::Write: ProfileSet(file.c_str(), s.section, s.key, s.value, Dbcs()); break;
            case ProfileOp::EraseKey: ProfileRemoveKey(file.c_str(), s.section, s.key, Dbcs()); break;
            case ProfileOp::EraseSection: ProfileRemoveSection(file.c_str(), s.section, Dbcs()); break;
            case ProfileOp::Read: {
                EXPECT_EQ(Get(file, s.section, s.key), s.value) << "[" << s.section << "] " << s.key;
                // The index of a profile that stays unchanged finds the same.
                std::string text = ReadBytes(file);
                ini::Index index;
                ini::BuildIndex(text, c.doubleByte, index);
                char value[LineReadSize];
                ini::IndexedGet(text, index, s.section, s.key, value, sizeof value);
                EXPECT_EQ(std::string(value), s.value) << "indexed: [" << s.section << "] " << s.key;
                break;
            }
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
    ProfileSet(Path("c.ini").c_str(), "s", ";x", "new", Dbcs());
    EXPECT_EQ(ReadBytes(Path("c.ini")), "[s]\r\n;x=hidden\r\n  ;y=hidden\r\n;x=new\r\n");
}

TEST_F(ProfileTest, MissingFileReadsEmptyAndEraseCreatesNothing) {
    std::string file = Path("none.ini");
    EXPECT_EQ(Get(file, "a", "b"), "");
    ProfileRemoveKey(file.c_str(), "a", "b", Dbcs());
    ProfileRemoveSection(file.c_str(), "a", Dbcs());
    ProfileSet(file.c_str(), "", "k", "v", Dbcs());
    EXPECT_FALSE(Exists(file));
}

TEST_F(ProfileTest, LongValueReadsAsItsFirst254Bytes) {
    std::string value(300, 'v');
    value[253] = 'e';
    ASSERT_EQ(ProfileSet(Path("long.ini").c_str(), "s", "k", value.c_str(), Dbcs()), 1);
    EXPECT_EQ(Get(Path("long.ini"), "s", "k"), value.substr(0, 254));
}

TEST_F(ProfileTest, ValueIsWrittenUpToItsFirstLineBreak) {
    ASSERT_EQ(ProfileSet(Path("v.ini").c_str(), "s", "k", "one\r\n[evil]\r\nx=1", Dbcs()), 1);
    EXPECT_EQ(ReadBytes(Path("v.ini")), "[s]\r\nk=one\r\n");
}

TEST_F(ProfileTest, BareFileNameLivesInTheProfileDirectoryMadeOnFirstWrite) {
    std::string profileDir = Path("config/velkor");
    setenv("VELKOR_WINDIR", profileDir.c_str(), 1);
    EXPECT_EQ(Get("app.ini", "s", "k"), "");
    EXPECT_FALSE(Exists(profileDir)) << "reading makes no directory";
    ASSERT_EQ(ProfileSet("app.ini", "s", "k", "v", Dbcs()), 1);
    EXPECT_EQ(ReadBytes(profileDir + "/app.ini"), "[s]\r\nk=v\r\n");
    EXPECT_EQ(Get("app.ini", "S", "K"), "v");
}

TEST_F(ProfileTest, ReplaceKeepsModeFollowsLinksAndRefusesUnreadableFiles) {
    std::string real = Path("real.ini");
    WriteBytes(real, "[s]\r\nk=1\r\n");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.ini", Path("link.ini").c_str()), 0);
    ASSERT_EQ(ProfileSet(Path("link.ini").c_str(), "s", "k", "2", Dbcs()), 1);
    struct stat st, lst;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(lstat(Path("link.ini").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(ReadBytes(real), "[s]\r\nk=2\r\n");
    // A directory in the file's place is left alone.
    ASSERT_EQ(mkdir(Path("dir.ini").c_str(), 0777), 0);
    EXPECT_EQ(ProfileSet(Path("dir.ini").c_str(), "s", "k", "v", Dbcs()), 0);
    EXPECT_EQ(ProfileSet(Path("none/x.ini").c_str(), "s", "k", "v", Dbcs()), 0);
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

// The parse cache keeps a profile only while its file is the one read:
// another program's change is seen at the next read, whatever it keeps of
// the file's size, times and inode.
TEST_F(ProfileTest, CacheIsDroppedWhenAnotherProgramChangesTheProfile) {
    const std::string file = Path("shared.ini");
    const time_t savedMargin = platform::cacheTrustMargin;
    auto Rewrite = [](const std::string& path, const char* text, bool keepTimes, bool newInode) {
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        std::string target = newInode ? path + ".new" : path;
        WriteBytes(target, text);
        if (keepTimes) {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
        }
        if (newInode) {
            ASSERT_EQ(rename(target.c_str(), path.c_str()), 0);
        }
    };
    struct Case {
        const char* name;
        bool trustAtOnce; // the cache trusts a file however recently it changed
        bool keepTimes;   // the change puts the old modification time back
        bool newInode;    // the change renames a new file over the old one
        const char* after;
    } cases[] = {
        // Written within the file system's tick, with the old time put
        // back: nothing in the file's status need move, so a file that
        // changed just before it was read is never trusted.
        {"fresh file, same size and time", false, true, false, "k=bbbb\r\n"},
        {"same size, later time", true, false, false, "k=bbbb\r\n"},
        {"same size and time, in place", true, true, false, "k=bbbb\r\n"},
        {"same size and time, new file", true, true, true, "k=bbbb\r\n"},
        {"longer", true, false, false, "k=bbbbb\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::cacheTrustMargin = c.trustAtOnce ? -1000000 : savedMargin;
        WriteBytes(file, "[s]\r\nk=aaaa\r\n");
        EXPECT_EQ(Get(file, "s", "k"), "aaaa");
        EXPECT_EQ(Get(file, "s", "k"), "aaaa");
        // The times move by the file system's tick; let one pass, but not a second.
        if (c.trustAtOnce) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Rewrite(file, (std::string("[s]\r\n") + c.after).c_str(), c.keepTimes, c.newInode);
        EXPECT_EQ(Get(file, "s", "k"), std::string(c.after).substr(2, strlen(c.after) - 4));
        unlink(file.c_str());
        EXPECT_EQ(Get(file, "s", "k"), "") << "a removed profile reads empty";
    }
    // Our own write is seen at once, and the same text read under the other
    // encoding is indexed again (a trail byte "]" closes no header in CP932).
    platform::cacheTrustMargin = -1000000;
    WriteBytes(file, "[\x83]]\r\nk=dbcs\r\n[\x83]\r\nk=single\r\n");
    for (int round = 0; round < 2; ++round) {
        scriptEncoding = ScriptEncoding::Cp932;
        EXPECT_EQ(Get(file, "\x83]", "k"), "dbcs");
        scriptEncoding = ScriptEncoding::Utf8;
        EXPECT_EQ(Get(file, "\x83]", "k"), "");
        EXPECT_EQ(Get(file, "\x83", "k"), "dbcs");
    }
    ASSERT_EQ(ProfileSet(file.c_str(), "\x83", "k", "written", Dbcs()), 1);
    EXPECT_EQ(Get(file, "\x83", "k"), "written");
    platform::cacheTrustMargin = savedMargin;
}

} // namespace
} // namespace vk::test
