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
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <functional>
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


// Starts velkor-cli once for each argument list, all at once, in dir, and
// gives their exit statuses.
std::vector<int> RunAtOnce(const std::string& dir, const std::vector<std::vector<std::string>>& runs) {
    std::vector<pid_t> children;
    for (const std::vector<std::string>& args : runs) children.push_back(vk::test::StartCli(dir, args));
    std::vector<int> statuses;
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return statuses;
}

// Writes KEYS distinct keys named after the run's argument (@var0) into
// the profile that the line after it names.
std::string KeyWriter(int keys, const std::string& profile) {
    return "@loop\n@num1 = @num1 + 1\n@cnvstr @num1 @var1\n@var2 = @var0 + @var1\n@iniwrite @var1 " + profile +
           " s @var2\n@if @num1 >= " + std::to_string(keys) + "\n@break\n@endif\n@endloop\n@stop nomsg\n";
}

// Processes that write into one profile at once keep each other's keys:
// each change holds the profile's lock over its read, edit and replace. A
// profile with two names is rewritten in place, each writer through its
// own name: no byte that nobody wrote, and both names stay one file.
TEST_F(RobustProfile, WritersAtOnceKeepEveryKey) {
    struct Case {
        const char* what;
        int writers;
        int keys;           // each writer's
        bool hardLinked;    // writer i writes through name i % 2 of two links
    } cases[] = {
        {"two writers", 2, 200, false},
        {"eight writers", 8, 200, false},
        {"two writers through two hard links", 2, 150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string d = vk::test::MakeTempDir("ini-writers");
        ASSERT_FALSE(d.empty());
        vk::test::WriteBytes(d + "/a.ini", "[s]\r\nfirst=1\r\n");
        if (c.hardLinked) {
            ASSERT_EQ(link((d + "/a.ini").c_str(), (d + "/b.ini").c_str()), 0);
        }
        vk::test::WriteBytes(d + "/w0.vks", KeyWriter(c.keys, "./a.ini"));
        vk::test::WriteBytes(d + "/w1.vks", KeyWriter(c.keys, c.hardLinked ? "./b.ini" : "./a.ini"));
        std::vector<std::vector<std::string>> runs;
        for (int i = 0; i < c.writers; ++i)
            runs.push_back({"/S:w" + std::to_string(i % 2) + ".vks", "p" + std::to_string(i) + "k"});
        EXPECT_EQ(RunAtOnce(d, runs), std::vector<int>(size_t(c.writers), 0));
        std::string text = vk::test::ReadBytes(d + "/a.ini");
        EXPECT_EQ(text.find('\0'), std::string::npos) << "a byte that nobody wrote";
        int missing = 0;
        for (int i = 0; i < c.writers; ++i)
            for (int k = 1; k <= c.keys; ++k) {
                std::string line = "p" + std::to_string(i) + "k" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
                if (text.find("\n" + line) == std::string::npos) ++missing;
            }
        EXPECT_EQ(missing, 0) << "keys lost of " << c.writers * c.keys;
        EXPECT_EQ(text.substr(0, 14), "[s]\r\nfirst=1\r\n");
        if (c.hardLinked) {
            EXPECT_EQ(InodeOf(d + "/a.ini"), InodeOf(d + "/b.ini"));
        }
        EXPECT_EQ(HiddenNames(d), std::vector<std::string>{});
        vk::test::RemoveTree(d);
    }
}

// A profile rewritten in place (it has two names) while another process
// reads it: every read is the old or the new value, never a text being
// rewritten, since a read takes the shared lock.
TEST_F(RobustProfile, ReadersNeverSeeAnInPlaceRewrite) {
    const std::string path = dir + "/p.ini";
    const std::string values[2] = {std::string(50000, 'a'), std::string(50001, 'b')};
    vk::test::WriteBytes(path, "[s]\r\nk=" + values[0] + "\r\n");
    ASSERT_EQ(link(path.c_str(), (dir + "/q.ini").c_str()), 0);
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(30);
        for (unsigned i = 0;; ++i) {
            vk::ProfileSet((dir + "/q.ini").c_str(), "s", "k", values[(i + 1) & 1].c_str(), false);
            if (i == 0) (void)!write(started[1], "", 1);
        }
    }
    close(started[1]);
    char byte;
    ASSERT_EQ(read(started[0], &byte, 1), 1);
    close(started[0]);
    // A writer that writes again at once wins most turns of the lock: the
    // reads are bounded in time as well.
    int odd = 0, reads = 0;
    static char value[65536];
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         reads < 3000 && std::chrono::steady_clock::now() < until; ++reads) {
        vk::ProfileGet(path.c_str(), "s", "k", false, value, sizeof value);
        if (value != values[0] && value != values[1]) ++odd;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(odd, 0) << "reads that were neither value, of " << reads;
    EXPECT_EQ(InodeOf(path), InodeOf(dir + "/q.ini"));
}

// What we keep of a profile after our own change never hides another
// process's change made right after it, even one that keeps the size and
// lands within the same tick of the file's times.
TEST_F(RobustProfile, ChangeByAnotherProcessIsSeenAtOnce) {
    struct Case {
        const char* what;
        bool hardLinked;                         // our change goes in place
        std::function<void(const std::string&)> other;  // what the other process does to dir/p.ini
        const char* seen;                        // the value of [s] k we read then
    } cases[] = {
        {"the same key, a value of the same size", false,
         [](const std::string& p) { vk::ProfileSet(p.c_str(), "s", "k", "bbbb", false); }, "bbbb"},
        {"in place, a value of the same size", true,
         [](const std::string& p) { vk::ProfileSet(p.c_str(), "s", "k", "bbbb", false); }, "bbbb"},
        {"the key erased", false, [](const std::string& p) { vk::ProfileRemoveKey(p.c_str(), "s", "k", false); }, ""},
        {"the profile removed and made anew", false,
         [](const std::string& p) {
             unlink(p.c_str());
             vk::ProfileSet(p.c_str(), "s", "k", "cccc", false);
         },
         "cccc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/p.ini";
        unlink(path.c_str());
        unlink((dir + "/q.ini").c_str());
        vk::test::WriteBytes(path, "[s]\r\nk=zzzz\r\n");
        if (c.hardLinked) {
            ASSERT_EQ(link(path.c_str(), (dir + "/q.ini").c_str()), 0);
        }
        ASSERT_EQ(vk::ProfileSet(path.c_str(), "s", "k", "aaaa", false), 1);
        char value[16];
        vk::ProfileGet(path.c_str(), "s", "k", false, value, sizeof value);
        ASSERT_STREQ(value, "aaaa");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            c.other(c.hardLinked ? dir + "/q.ini" : path);
            _exit(0);
        }
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
        vk::ProfileGet(path.c_str(), "s", "k", false, value, sizeof value);
        EXPECT_STREQ(value, c.seen);
    }
}

// A change that cannot be stored ends the run with a line error and leaves
// the profile as it was: a read-only profile, a folder that takes no new
// file, a missing folder, and (as root, on a small file system) a full
// disk, for a profile that is replaced and for one rewritten in place (it
// has two names), whose new text needs a block more than the old.
TEST_F(RobustProfile, ChangesThatCannotBeStoredEndTheRun) {
    static const std::string small = "[s]\r\nk=old\r\n";
    static const std::string large = small + "pad=" + std::string(4060, 'p') + "\r\n";
    const std::string writeLost = "ﾌﾟﾛﾌｧｲﾙに書き込めません(@iniwrite)";
    const std::string eraseLost = "ﾌﾟﾛﾌｧｲﾙに書き込めません(@inierase)";
    const std::string longValue(200, 'n');
    struct Case {
        const char* what;
        bool fullDisk;        // x is a full tmpfs (root only)
        std::string line;     // the script's change, on its line 2
        const std::string* message;
        const std::string* kept;  // x/p.ini's text, made before and kept; nullptr: no file
        mode_t profileMode, folderMode;
        bool twoNames;        // x/p.ini has a second name
    } cases[] = {
        {"a read-only profile", false, "@iniwrite new x/p.ini s k", &writeLost, &small, 0444, 0777, false},
        {"an erasure in a read-only profile", false, "@inierase x/p.ini s k", &eraseLost, &small, 0444, 0777, false},
        {"a new profile in a read-only folder", false, "@iniwrite new x/p.ini s k", &writeLost, nullptr, 0, 0555, false},
        {"a missing folder", false, "@iniwrite new x/none/p.ini s k", &writeLost, nullptr, 0, 0777, false},
        {"a full disk", true, "@iniwrite " + longValue + " x/p.ini s k", &writeLost, &large, 0644, 0777, false},
        {"a full disk, in place", true, "@iniwrite " + longValue + " x/p.ini s k", &writeLost, &large, 0644, 0777, true},
        {"a full disk, a new profile", true, "@iniwrite new x/n.ini s k", &writeLost, &large, 0644, 0777, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string d = vk::test::MakeTempDir("ini-lost");
        ASSERT_FALSE(d.empty());
        const std::string x = d + "/x";
        ASSERT_EQ(mkdir(x.c_str(), 0777), 0);
        if (c.fullDisk && (geteuid() != 0 || mount("tmpfs", x.c_str(), "tmpfs", 0, "size=64k") != 0)) {
            std::printf("[  SKIP    ] %s: needs root to mount a small file system\n", c.what);
            vk::test::RemoveTree(d);
            continue;
        }
        if (c.kept) {
            vk::test::WriteBytes(x + "/p.ini", *c.kept);
            ASSERT_EQ(chmod((x + "/p.ini").c_str(), c.profileMode), 0);
        }
        if (c.twoNames) {
            ASSERT_EQ(link((x + "/p.ini").c_str(), (x + "/q.ini").c_str()), 0);
        }
        if (c.fullDisk) {
            int fd = open((x + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            static const char block[4096] = {};
            while (write(fd, block, sizeof block) > 0) {}
            while (write(fd, block, 1) > 0) {}
            close(fd);
        }
        ASSERT_EQ(chmod(x.c_str(), c.folderMode), 0);
        vk::test::WriteBytes(d + "/run.vks", "@rem\n" + c.line + "\n@msgok unreached\n");
        auto outcome = vk::test::RunCli(d, {"run.vks"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "stop: " + *c.message + " 行番号:2\n");
        if (c.kept) {
            EXPECT_EQ(vk::test::ReadBytes(x + "/p.ini"), *c.kept);
        }
        EXPECT_FALSE(vk::test::Exists(x + "/n.ini"));
        EXPECT_EQ(HiddenNames(x), std::vector<std::string>{});
        chmod(x.c_str(), 0777);
        if (c.fullDisk) umount2(x.c_str(), MNT_DETACH);
        vk::test::RemoveTree(d);
    }
}

} // namespace
