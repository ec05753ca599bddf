// A profile written while the writer dies is the old file or the new one,
// never a mix; the profile engine survives hostile profile texts.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/file.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/inifile.h"
#include "commands/profilestore.h"
#include "robust_spawn.h"
#include "support/files_fixture.h"

namespace {

class RobustProfile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velkor-robust-ini-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
    std::string dir;
};

// The names in dir that begin with a dot: the temporary files a write may leave.
std::vector<std::string> HiddenNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::string name = e->d_name;
        if (name[0] == '.' && name != "." && name != "..") names.push_back(name);
    }
    if (d) closedir(d);
    return names;
}

ino_t InodeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A writer that replaces the profile again and again, alternating a short
// and a long value, is killed at varied moments; each time the file must
// be exactly one of the two profiles it could have written.
TEST_F(RobustProfile, KilledWriterLeavesOldOrNewProfile) {
    const std::string path = dir + "/p.ini";
    const std::string shortValue = "short";
    const std::string longValue(200000, 'x');
    const std::string shortText = "[s]\r\nk=" + shortValue + "\r\n";
    const std::string longText = "[s]\r\nk=" + longValue + "\r\n";
    ASSERT_EQ(vk::ProfileSet(path.c_str(), "s", "k", shortValue.c_str(), false), 1);
    ASSERT_EQ(vk::test::ReadBytes(path), shortText);

    for (int round = 0; round < 20; ++round) {
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // One whole replacement first, told to the parent, so the kill
            // always meets a writer that works.
            if (vk::ProfileSet(path.c_str(), "s", "k", longValue.c_str(), false) != 1) _exit(1);
            (void)!write(started[1], "", 1);
            for (unsigned i = 0;; ++i) {
                const std::string& v = (i & 1) ? longValue : shortValue;
                vk::ProfileSet(path.c_str(), "s", "k", v.c_str(), false);
            }
        }
        close(started[1]);
        char byte;
        ASSERT_EQ(read(started[0], &byte, 1), 1) << "the writer could not write the profile";
        close(started[0]);
        usleep(useconds_t(round * 1500));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::string text = vk::test::ReadBytes(path);
        ASSERT_TRUE(text == shortText || text == longText)
            << "round " << round << ": a profile of " << text.size() << " bytes";
        // The next write of the profile takes the dead writer's temporary file away.
        ASSERT_EQ(vk::ProfileSet(path.c_str(), "s", "k", "after", false), 1);
        ASSERT_EQ(HiddenNames(dir), std::vector<std::string>{}) << "round " << round;
        ASSERT_EQ(vk::ProfileSet(path.c_str(), "s", "k", shortValue.c_str(), false), 1);
    }
}

// What a profile is stays what it is: a link is written through (also one
// to nothing), a file with other names is rewritten where it is, and so is
// one in a directory that takes no temporary file; a read-only profile is
// left alone, whoever writes. No write leaves a temporary file behind.
TEST_F(RobustProfile, LinksHardLinksAndRightsAreKept) {
    struct Case {
        const char* what;
        void (*make)(const std::string& dir);  // makes dir/p.ini (and what it leads to)
        int written;                           // ProfileSet's result
        std::string target;                    // the file that holds the profile, under dir
        bool sameInode;                        // the target keeps its inode
    };
    const std::string old = "[s]\r\nk=old\r\n";
    static std::string oldText;
    oldText = old;
    const Case cases[] = {
        {"plain file", [](const std::string& d) { vk::test::WriteBytes(d + "/p.ini", oldText); }, 1, "p.ini",
         false},
        {"link to a file",
         [](const std::string& d) {
             ASSERT_EQ(mkdir((d + "/real").c_str(), 0777), 0);
             vk::test::WriteBytes(d + "/real/t.ini", oldText);
             ASSERT_EQ(symlink("real/t.ini", (d + "/p.ini").c_str()), 0);
         },
         1, "real/t.ini", false},
        {"link to a link to nothing",
         [](const std::string& d) {
             ASSERT_EQ(symlink(("/" + d.substr(1) + "/t.ini").c_str(), (d + "/l.ini").c_str()), 0);
             ASSERT_EQ(symlink("l.ini", (d + "/p.ini").c_str()), 0);
         },
         1, "t.ini", false},
        {"hard links",
         [](const std::string& d) {
             vk::test::WriteBytes(d + "/p.ini", oldText);
             ASSERT_EQ(link((d + "/p.ini").c_str(), (d + "/other.ini").c_str()), 0);
         },
         1, "other.ini", true},
        {"directory without write bits",
         [](const std::string& d) {
             ASSERT_EQ(mkdir((d + "/ro").c_str(), 0777), 0);
             vk::test::WriteBytes(d + "/ro/t.ini", oldText);
             ASSERT_EQ(chmod((d + "/ro").c_str(), 0555), 0);
             ASSERT_EQ(symlink("ro/t.ini", (d + "/p.ini").c_str()), 0);
         },
         1, "ro/t.ini", true},
        {"read-only file",
         [](const std::string& d) {
             vk::test::WriteBytes(d + "/p.ini", oldText);
             ASSERT_EQ(chmod((d + "/p.ini").c_str(), 0444), 0);
         },
         0, "p.ini", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string d = vk::test::MakeTempDir("robust-ini-case");
        ASSERT_FALSE(d.empty());
        c.make(d);
        const std::string target = d + "/" + c.target;
        bool wasLink = IsLink(d + "/p.ini");
        ino_t before = InodeOf(target);
        EXPECT_EQ(vk::ProfileSet((d + "/p.ini").c_str(), "s", "k", "new", false), c.written);
        EXPECT_EQ(vk::test::ReadBytes(target), c.written ? "[s]\r\nk=new\r\n" : old);
        EXPECT_EQ(IsLink(d + "/p.ini"), wasLink);
        if (c.sameInode) {
            EXPECT_EQ(InodeOf(target), before);
        }
        for (const std::string& sub : {std::string(), std::string("/real"), std::string("/ro")})
            EXPECT_EQ(HiddenNames(d + sub), std::vector<std::string>{}) << sub;
        (void)!system(("chmod -R u+w '" + d + "'").c_str());
        vk::test::RemoveTree(d);
    }
}

// A temporary file that nobody holds is a dead writer's: the next write of
// the same profile removes it. One still held by a writer is left to it,
// and so are those of other profiles.
TEST_F(RobustProfile, StaleTemporaryFilesGoWithTheNextWrite) {
    const std::string path = dir + "/p.ini";
    vk::test::WriteBytes(dir + "/.p.ini.velkor-AbCdEf", "stale");
    vk::test::WriteBytes(dir + "/.p.ini.velkor-HeLd01", "held");
    vk::test::WriteBytes(dir + "/.q.ini.velkor-Other1", "another profile's");
    int held = open((dir + "/.p.ini.velkor-HeLd01").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_EQ(vk::ProfileSet(path.c_str(), "s", "k", "v", false), 1);
    std::vector<std::string> names = HiddenNames(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".p.ini.velkor-HeLd01", ".q.ini.velkor-Other1"}));
    close(held);
}

// However velkor-cli is stopped while a script rewrites a profile over and
// over, the profile is whole and no temporary file is left.
TEST_F(RobustProfile, NoTemporaryFileAfterASignal) {
    const std::string profiles = dir + "/ini";
    ASSERT_EQ(mkdir(profiles.c_str(), 0777), 0);
    vk::test::WriteBytes(dir + "/run.vks", "@iniwrite x ini/p.ini s k\n@msg ready\n@loop\n@iniwrite " + std::string(200, 'v') +
                                               " ini/p.ini s k\n@iniwrite x ini/p.ini s k\n@endloop\n");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        auto outcome = vk::test::RunCli(dir, {"run.vks"}, "", "msg: ready", sig);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.status, 1);
        std::string text = vk::test::ReadBytes(profiles + "/p.ini");
        EXPECT_TRUE(text == "[s]\r\nk=x\r\n" || text == "[s]\r\nk=" + std::string(200, 'v') + "\r\n") << text;
        EXPECT_EQ(HiddenNames(profiles), std::vector<std::string>{});
    }
}

// Profile texts that break every rule: the reads and edits stay within
// their buffers and a write is read back as written.
TEST_F(RobustProfile, HostileProfileTexts) {
    const std::string texts[] = {
        std::string(4096, '\0'),
        std::string("[s") + std::string(70000, 'a'),
        "[s]\r\n" + std::string(70000, '=') + "\r\n",
        "[\x81]\r\nk=\x81",
        "\x1a\x1a[s]\x1a\r\r\r\nk\x1a=\x1a\"\x1a",
        "[s]\nk=\"\n[s]\nk='\n",
        std::string("[s]\r\nk=") + std::string(1000, '"'),
    };
    for (const std::string& original : texts) {
        for (bool dbcs : {false, true}) {
            std::string text = original;
            char value[8];
            bool found = vk::ini::Get(text, "s", "k", dbcs, value, sizeof value);
            EXPECT_NE(memchr(value, '\0', sizeof value), nullptr);
            vk::ini::Index index;
            vk::ini::BuildIndex(text, dbcs, index);
            char indexed[8];
            EXPECT_EQ(vk::ini::IndexedGet(text, index, "s", "k", indexed, sizeof indexed), found);
            EXPECT_STREQ(indexed, value);
            vk::ini::Set(text, "s", "k", "new", dbcs);
            ASSERT_TRUE(vk::ini::Get(text, "s", "k", dbcs, value, sizeof value));
            EXPECT_STREQ(value, "new");
            vk::ini::RemoveSection(text, "s", dbcs);
        }
    }
}

// A "profile" that never ends or never opens for reading (an endless
// device, a pipe with no writer, a directory) reads as empty and refuses
// writes; it must not be read into memory without end, nor wait for a
// writer. Each case runs in a child process with a time limit, so a
// fault shows as a failed case rather than a machine out of memory.
TEST_F(RobustProfile, ProfilesThatAreNoRegularFiles) {
    const std::string fifo = dir + "/pipe.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A device node of our own (the null device), which a write must not
    // replace with a file.
    const std::string device = dir + "/null.ini";
    bool haveDevice = mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const std::string paths[] = {"/dev/zero", fifo, dir, haveDevice ? device : fifo};
    for (const std::string& path : paths) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(5);
            char value[16] = "unchanged";
            vk::ProfileGet(path.c_str(), "s", "k", false, value, sizeof value);
            int written = vk::ProfileSet(path.c_str(), "s", "k", "v", false);
            _exit(value[0] == '\0' && written == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << path << ": " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "wrong result");
    }
    struct stat st;
    if (haveDevice) {
        EXPECT_TRUE(stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
    }
}

} // namespace
