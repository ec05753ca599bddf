// A profile written while the writer dies is the old file or the new one,
// never a mix; the profile engine survives hostile profile texts.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/linux/inifile.h"
#include "platform/profiles.h"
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

// A writer that replaces the profile again and again, alternating a short
// and a long value, is killed at varied moments; each time the file must
// be exactly one of the two profiles it could have written.
TEST_F(RobustProfile, KilledWriterLeavesOldOrNewProfile) {
    const std::string path = dir + "/p.ini";
    const std::string shortValue = "short";
    const std::string longValue(200000, 'x');
    const std::string shortText = "[s]\r\nk=" + shortValue + "\r\n";
    const std::string longText = "[s]\r\nk=" + longValue + "\r\n";
    ASSERT_EQ(vk::platform::ProfileSet(path.c_str(), "s", "k", shortValue.c_str()), 1);
    ASSERT_EQ(vk::test::ReadBytes(path), shortText);

    for (int round = 0; round < 20; ++round) {
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // One whole replacement first, told to the parent, so the kill
            // always meets a writer that works.
            if (vk::platform::ProfileSet(path.c_str(), "s", "k", longValue.c_str()) != 1) _exit(1);
            (void)!write(started[1], "", 1);
            for (unsigned i = 0;; ++i) {
                const std::string& v = (i & 1) ? longValue : shortValue;
                vk::platform::ProfileSet(path.c_str(), "s", "k", v.c_str());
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
            vk::platform::ini::Get(text, "s", "k", dbcs, value, sizeof value);
            EXPECT_NE(memchr(value, '\0', sizeof value), nullptr);
            vk::platform::ini::Set(text, "s", "k", "new", dbcs);
            ASSERT_TRUE(vk::platform::ini::Get(text, "s", "k", dbcs, value, sizeof value));
            EXPECT_STREQ(value, "new");
            vk::platform::ini::RemoveSection(text, "s", dbcs);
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
            vk::platform::ProfileGet(path.c_str(), "s", "k", value, sizeof value);
            int written = vk::platform::ProfileSet(path.c_str(), "s", "k", "v");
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
