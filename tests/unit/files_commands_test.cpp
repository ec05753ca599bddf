// The file-system commands over real files in a temporary directory.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "interp/handlers.h"
#include "platform/files.h"
#include "support/files_fixture.h"
#include "support/small_disk.h"

namespace vk::test {
namespace {

// Runs the copy, move, delete, directory and listing commands on real files, links, pipes and
// device files, then checks the result text and the state left on disk. The fixture's helpers turn
// paths into a record, run the handler, expect StepNext and return @var0, so a command that fails
// is seen as "false" and not as a stopped run. The path commands at the end store into a variable
// of their own instead and depend on workArea->scriptPath, scriptEncoding and the environment.
// Those are shared by the whole process, so the tests that change scriptEncoding or the
// environment variables put the encoding back and clear the variables.
constexpr int16_t KindAll = 0, KindFile = 1;

// Every byte value, several times over, and enough of it to need more than
// one pass of any buffer on the way.
std::string AllByteValues() {
    std::string bytes;
    for (int round = 0; round < 1200; ++round) {
        // Each round starts one value later than the one before: 0, 1, 2 and so on. A 256-byte
        // block that is lost, doubled or swapped with its neighbour therefore changes the data.
        // The total is 1200 * 256 = 307200 bytes, with NUL, CR, LF and Ctrl-Z among them, so any
        // text-mode handling would show.
        for (int b = 0; b < 256; ++b) bytes.push_back(char((b + round) & 0xff));
    }
    return bytes;
}

class FileSystemTest : public FilesTest {
protected:
    // append is an int so that the tables and loops can pass 0 or 1; it only picks the mode given
    // to the handler.
    std::string Copy(const std::string& from, const std::string& to, int append) {
        EXPECT_EQ(ExecCopyFile(Record(Text(from), Text(to)), append ? CopyMode::Append : CopyMode::Replace), StepNext);
        return Var(0);
    }
    std::string Move(const std::string& from, const std::string& to) {
        EXPECT_EQ(ExecMoveFile(Record(Text(from), Text(to))), StepNext);
        return Var(0);
    }
    // Takes the handler as a parameter because the exist and delete commands have the same shape:
    // one path in, "true" or "false" out.
    std::string OnePath(int16_t (*exec)(const ScriptRecord&), const std::string& path) {
        EXPECT_EQ(exec(Record(Text(path))), StepNext);
        return Var(0);
    }
    // One handler serves both operations. With make at 0 it is more than a question: if the
    // directory exists, it also becomes the current one.
    std::string Directory(const std::string& path, int make) {
        EXPECT_EQ(ExecDirectory(Record(Text(path)), make ? DirectoryOp::Make : DirectoryOp::Exists), StepNext);
        return Var(0);
    }
    std::string GetDir(const std::string& listing, const std::string& directory, int16_t kind) {
        EXPECT_EQ(ExecGetDir(Record(Text(listing), Text(directory), kind)), StepNext);
        return Var(0);
    }
};

TEST_F(FileSystemTest, CopyAndAppendKeepEveryByte) {
    const std::string data = AllByteValues();
    WriteBytes(Path("src.bin"), data);
    struct Case {
        int append;
        bool targetExists;
        std::string expected;
    } cases[] = {
        {0, false, data},
        {0, true, data},
        {1, false, data},
        {1, true, "old\x1a\r\n" + data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "append " << c.append << " exists " << c.targetExists);
        std::string target = Path("dst.bin");
        // Clears the target of the previous case, so that targetExists alone decides what the
        // command meets.
        unlink(target.c_str());
        if (c.targetExists) WriteBytes(target, "old\x1a\r\n");
        EXPECT_EQ(Copy(Path("src.bin"), target, c.append), "true");
        // The old content holds a Ctrl-Z before its CR LF. Appending must start after the last
        // byte, not at the Ctrl-Z where a text-mode reader would see the end.
        EXPECT_EQ(ReadBytes(target), c.expected);
    }
    EXPECT_EQ(ReadBytes(Path("src.bin")), data);
}

TEST_F(FileSystemTest, CopyOfAFileWhoseSizeIsNotKnownInAdvance) {
    // /proc files report size 0; every byte must come through all the same.
    EXPECT_EQ(Copy("/proc/self/status", Path("status.txt"), 0), "true");
    EXPECT_NE(ReadBytes(Path("status.txt")).find("Pid:"), std::string::npos);
}

TEST_F(FileSystemTest, CopyFailuresGiveFalse) {
    WriteBytes(Path("src.txt"), "data");
    struct Case {
        const char* what;
        std::string source, target;
    } cases[] = {
        {"missing source", Path("missing"), Path("t1")},
        {"source is a directory", dir, Path("t2")},
        {"target directory missing", Path("src.txt"), Path("no/such/t3")},
        {"target is a directory", Path("src.txt"), dir},
        {"full disk", Path("src.txt"), "/dev/full"},
    };
    // The failures come at different stages: opening the source, opening the target, or writing.
    // /dev/full opens normally and refuses the data only when it is written, so a copy that
    // checked just the opening would report "true".
    for (const Case& c : cases) {
        for (int append = 0; append < 2; ++append) {
            SCOPED_TRACE(testing::Message() << c.what << " append " << append);
            EXPECT_EQ(Copy(c.source, c.target, append), "false");
        }
    }
    // The source has to prove usable before the target is created; otherwise a failed copy would
    // leave an empty file behind.
    EXPECT_FALSE(Exists(Path("t1")));
    EXPECT_FALSE(Exists(Path("t2")));
}

TEST_F(FileSystemTest, CopyAppendOrMoveOntoItselfIsRefusedAndHarmless) {
    const std::string data = AllByteValues();
    WriteBytes(Path("self.bin"), data);
    // A hard link is a second name for the same file, so comparing paths, even resolved ones,
    // would not reveal it. The file's identity has to be compared.
    ASSERT_EQ(link(Path("self.bin").c_str(), Path("hard.bin").c_str()), 0);
    // The directory must exist for "sub/.." to resolve.
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0777), 0);
    const std::string spellings[] = {Path("self.bin"), dir + "/./self.bin", dir + "/sub/../self.bin",
                                     Path("hard.bin")};
    for (const std::string& other : spellings) {
        SCOPED_TRACE(other);
        // Replacing would empty the file before it was read, and appending would feed the copy its
        // own output. A move done as copy and delete would lose the data altogether, so the
        // refusal has to come before the target is opened for writing.
        EXPECT_EQ(Copy(Path("self.bin"), other, 0), "false");
        EXPECT_EQ(Copy(Path("self.bin"), other, 1), "false");
        EXPECT_EQ(Move(Path("self.bin"), other), "false");
        EXPECT_EQ(ReadBytes(Path("self.bin")), data);
    }
    // The copy itself refuses too, whoever calls it.
    for (bool append : {false, true}) {
        EXPECT_EQ(platform::CopyFileContents(Path("self.bin").c_str(), Path("hard.bin").c_str(), append), 0);
    }
    EXPECT_EQ(ReadBytes(Path("self.bin")), data);
}

TEST_F(FileSystemTest, MoveOfALinkMovesWhatItPointsTo) {
    ASSERT_EQ(mkdir(Path("from").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(Path("to").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(Path("to/deeper").c_str(), 0777), 0);
    WriteBytes(Path("from/data.txt"), "content");
    // The link text is relative. Renaming the link itself into to/deeper would leave it pointing
    // at a data.txt that is not there, so the content has to travel instead.
    ASSERT_EQ(symlink("data.txt", Path("from/link").c_str()), 0);
    EXPECT_EQ(Move(Path("from/link"), Path("to/deeper/moved")), "true");
    struct stat st;
    // lstat does not follow links, so a regular file here proves that the moved item is no longer
    // a link.
    ASSERT_EQ(lstat(Path("to/deeper/moved").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadBytes(Path("to/deeper/moved")), "content");
    // The source name is gone, but only the link was deleted; the file it pointed to keeps its
    // place and content.
    EXPECT_FALSE(Exists(Path("from/link")));
    EXPECT_EQ(ReadBytes(Path("from/data.txt")), "content");
}

TEST_F(FileSystemTest, CopyWithAPipeWithoutItsOtherEndDoesNotHang) {
    // Opening a pipe in the ordinary blocking way waits until somebody opens the other end, which
    // here would hang the test.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0666), 0);
    // With no writer the pipe reads as already at its end, so the copy succeeds with zero bytes.
    EXPECT_EQ(Copy(Path("pipe"), Path("out"), 0), "true");
    EXPECT_EQ(ReadBytes(Path("out")), "");
    // A pipe that nobody reads is no target: "false", and a moved source stays.
    WriteBytes(Path("src.txt"), "data");
    struct Case {
        const char* what;
        int append; // -1 for a move
    } cases[] = {{"copy", 0}, {"append", 1}, {"move", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string result = c.append < 0 ? Move(Path("src.txt"), Path("pipe"))
                                          : Copy(Path("src.txt"), Path("pipe"), c.append);
        EXPECT_EQ(result, "false");
        // The move is the case that matters most here: the source may be deleted only after its
        // content has arrived.
        EXPECT_EQ(ReadBytes(Path("src.txt")), "data");
    }
}

TEST_F(FileSystemTest, MoveRenamesOrCopiesAndDeletes) {
    const std::string data = AllByteValues();
    WriteBytes(Path("a.bin"), data);
    WriteBytes(Path("b.bin"), "to be replaced");
    // An existing target is written into, as a copy does: its other link
    // sees the new bytes and its mode stays.
    ASSERT_EQ(link(Path("b.bin").c_str(), Path("b.link").c_str()), 0);
    // A mode unlike that of a freshly written file shows which file survives. Had a.bin been
    // renamed over b.bin, the mode would be that of a.bin and b.link would still hold the old
    // text.
    ASSERT_EQ(chmod(Path("b.bin").c_str(), 0640), 0);
    EXPECT_EQ(Move(Path("a.bin"), Path("b.bin")), "true");
    EXPECT_FALSE(Exists(Path("a.bin")));
    EXPECT_EQ(ReadBytes(Path("b.bin")), data);
    EXPECT_EQ(ReadBytes(Path("b.link")), data);
    struct stat st;
    ASSERT_EQ(stat(Path("b.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A missing target within the file system: renamed.
    ASSERT_EQ(stat(Path("b.bin").c_str(), &st), 0);
    EXPECT_EQ(Move(Path("b.bin"), Path("c.bin")), "true");
    struct stat moved;
    ASSERT_EQ(stat(Path("c.bin").c_str(), &moved), 0);
    // An unchanged inode number proves a rename; a copy to a new file would get an inode of its
    // own while the old file still exists.
    EXPECT_EQ(moved.st_ino, st.st_ino);
    // Moves the file back, so the failing moves below start with b.bin present and c.bin absent.
    EXPECT_EQ(Move(Path("c.bin"), Path("b.bin")), "true");

    // A target directory that does not exist: "false", and the source stays.
    EXPECT_EQ(Move(Path("b.bin"), Path("none/b.bin")), "false");
    EXPECT_EQ(ReadBytes(Path("b.bin")), data);
    EXPECT_EQ(Move(Path("missing"), Path("c.bin")), "false");
    // A move whose source is missing must not create its target.
    EXPECT_FALSE(Exists(Path("c.bin")));
}

TEST_F(FileSystemTest, MoveAcrossFileSystemsCopiesAndDeletes) {
    struct stat here, shm;
    // A rename cannot cross file systems, so this path is reached only with a second one at hand.
    // The test is skipped if /dev/shm is missing, lies on the same device or cannot be written.
    if (stat(dir.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    // The target lies outside the test's own directory. The process id keeps test runs at the same
    // time apart, and the file is removed by hand at the end.
    std::string target = "/dev/shm/velkor-move-" + std::to_string(getpid());
    const std::string data = AllByteValues();
    WriteBytes(Path("far.bin"), data);
    EXPECT_EQ(Move(Path("far.bin"), target), "true");
    EXPECT_FALSE(Exists(Path("far.bin")));
    EXPECT_EQ(ReadBytes(target), data);
    unlink(target.c_str());
}

// A copy, an append or a move onto an existing file that the disk cannot
// take fails and leaves the old file as it was, and nothing else beside it
// (the copy went into a temporary file, the append is cut back); the
// source of a move stays. A move from another file system is a copy.
TEST_F(FileSystemTest, FailedCopyOnAFullDiskLeavesTheOldTarget) {
    SmallDisk disk(64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.why;
    const std::string source = Path("big.bin");
    WriteBytes(source, std::string(256 * 1024, 'n')); // four times the disk
    const std::string target = disk.Path("target.txt");
    const std::string old = "old bytes\r\n";
    struct Case {
        const char* what;
        std::function<std::string()> command;
    } cases[] = {
        {"copyfile", [&] { return Copy(source, target, 0); }},
        {"appendfile", [&] { return Copy(source, target, 1); }},
        {"movefile from another file system", [&] { return Move(source, target); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(target, old);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        EXPECT_EQ(c.command(), "false");
        EXPECT_EQ(ReadBytes(target), old);
        EXPECT_EQ(disk.Names(), std::vector<std::string>{"target.txt"});
        EXPECT_EQ(ReadBytes(source).size(), 256u * 1024);
    }
    // What fits is copied whole, onto the old file and with its mode.
    WriteBytes(Path("small.bin"), "new");
    EXPECT_EQ(Copy(Path("small.bin"), target, 0), "true");
    EXPECT_EQ(ReadBytes(target), "new");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(disk.Names(), std::vector<std::string>{"target.txt"});
}

// A copy onto an existing file replaces what the target names: through a
// symbolic link the file it points to (the link stays a link), and a file
// with several names in place, so that every name sees the new bytes; so
// is a file whose directory takes no new file.
TEST_F(FileSystemTest, CopyOntoAFileKeepsItsLinksAndNames) {
    WriteBytes(Path("src.txt"), "new");
    WriteBytes(Path("real.txt"), "old");
    ASSERT_EQ(symlink("real.txt", Path("link.txt").c_str()), 0);
    EXPECT_EQ(Copy(Path("src.txt"), Path("link.txt"), 0), "true");
    struct stat st;
    ASSERT_EQ(lstat(Path("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(Path("real.txt")), "new");

    WriteBytes(Path("one.txt"), "old");
    ASSERT_EQ(link(Path("one.txt").c_str(), Path("two.txt").c_str()), 0);
    EXPECT_EQ(Copy(Path("src.txt"), Path("one.txt"), 0), "true");
    EXPECT_EQ(ReadBytes(Path("two.txt")), "new");
    std::vector<std::string> names;
    platform::DirEntry entry;
    platform::DirHandle d = platform::OpenDirectory(dir.c_str());
    while (platform::ReadDirectory(d, &entry)) names.push_back(entry.name);
    platform::CloseDirectory(d);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "link.txt", "one.txt", "real.txt", "src.txt", "two.txt"}));

    // A directory without any write bit takes no temporary file, whoever
    // asks: its file is written in place.
    ASSERT_EQ(mkdir(Path("closed").c_str(), 0755), 0);
    WriteBytes(Path("closed/file.txt"), "old");
    ASSERT_EQ(chmod(Path("closed").c_str(), 0555), 0);
    EXPECT_EQ(Copy(Path("src.txt"), Path("closed/file.txt"), 0), "true");
    EXPECT_EQ(ReadBytes(Path("closed/file.txt")), "new");
    ASSERT_EQ(chmod(Path("closed").c_str(), 0755), 0);
}

TEST_F(FileSystemTest, ExistFileAndDelFile) {
    WriteBytes(Path("f.txt"), "x");
    EXPECT_EQ(OnePath(ExecExistFile, Path("f.txt")), "true");
    EXPECT_EQ(OnePath(ExecExistFile, Path("missing")), "false");
    // A directory does not count as a file, neither for the question nor for the deletion below.
    EXPECT_EQ(OnePath(ExecExistFile, dir), "false");

    EXPECT_EQ(OnePath(ExecDelFile, Path("missing")), "false");
    EXPECT_EQ(OnePath(ExecDelFile, dir), "false");
    EXPECT_TRUE(Exists(dir));
    EXPECT_EQ(OnePath(ExecDelFile, Path("f.txt")), "true");
    EXPECT_FALSE(Exists(Path("f.txt")));
    // A file that opens but cannot be removed is no success.
    EXPECT_EQ(OnePath(ExecDelFile, "/proc/version"), "false");
}

// What is there decides both commands alike: a link is tested by what it
// names and removed itself, a pipe opens without waiting for a writer, and
// what does not open as a file (a socket, a dangling link) is missing.
TEST_F(FileSystemTest, ExistFileAndDelFileByWhatThePathNames) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* exists;
        const char* deleted;
        bool gone; // the path itself, after @delfile
    } cases[] = {
        {"a file that only root may read",
         [&](const std::string& p) {
             WriteBytes(p, "x");
             ASSERT_EQ(chmod(p.c_str(), 0200), 0);
         },
         geteuid() == 0 ? "true" : "false", geteuid() == 0 ? "true" : "false", geteuid() == 0},
        {"another user's file (as root; our own otherwise)",
         [&](const std::string& p) {
             WriteBytes(p, "x");
             ASSERT_EQ(chmod(p.c_str(), 0600), 0);
             if (geteuid() == 0) {
                 ASSERT_EQ(chown(p.c_str(), 12345, 12345), 0);
             }
         },
         "true", "true", true},
        {"a link to a file", [&](const std::string& p) { ASSERT_EQ(symlink(Path("target.txt").c_str(), p.c_str()), 0); },
         "true", "true", true},
        {"a link to a read-only file",
         [&](const std::string& p) { ASSERT_EQ(symlink(Path("readonly.txt").c_str(), p.c_str()), 0); }, "true",
         "false", false},
        {"a link to a directory", [&](const std::string& p) { ASSERT_EQ(symlink(dir.c_str(), p.c_str()), 0); },
         "false", "false", false},
        {"a dangling link", [&](const std::string& p) { ASSERT_EQ(symlink(Path("nowhere").c_str(), p.c_str()), 0); },
         "false", "false", false},
        {"a pipe without a writer", [&](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "true",
         "true", true},

        {"a socket",
         [&](const std::string& p) {
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
             ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
             close(fd);
         },
         "false", "false", false},
    };
    WriteBytes(Path("target.txt"), "t");
    WriteBytes(Path("readonly.txt"), "r");
    ASSERT_EQ(chmod(Path("readonly.txt").c_str(), 0444), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0); // a socket's path must be short
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink("p");
        c.make("p");
        EXPECT_EQ(OnePath(ExecExistFile, "p"), c.exists);
        EXPECT_EQ(OnePath(ExecDelFile, "p"), c.deleted);
        struct stat st;
        EXPECT_EQ(lstat("p", &st) != 0, c.gone);
    }
    EXPECT_EQ(ReadBytes(Path("target.txt")), "t") << "the file a removed link named stays";
    EXPECT_EQ(ReadBytes(Path("readonly.txt")), "r");
}

// A device node that opens for reading is a file to @existfile, but no
// removal takes it away (as root one could remove /dev/null).
TEST_F(FileSystemTest, DelFileLeavesADeviceNode) {
    const std::string node = Path("null");
    if (geteuid() != 0 || mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "making a device node needs root";
    }
    if (OnePath(ExecExistFile, node) != "true") GTEST_SKIP() << "devices do not open on this file system";
    EXPECT_EQ(OnePath(ExecDelFile, node), "false");
    // A move removes its source: neither a rename nor a copy takes the
    // node, and nothing is written where it would have gone.
    EXPECT_EQ(Move(node, Path("moved")), "false");
    struct stat st;
    ASSERT_EQ(lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_NE(lstat(Path("moved").c_str(), &st), 0);
}

// A file without any write bit is read-only for everyone, root included,
// as the read-only attribute is on Windows: nothing removes, replaces or
// writes into it, and the command says "false".
TEST_F(FileSystemTest, ReadOnlyFileIsNeitherRemovedNorWrittenInto) {
    WriteBytes(Path("src.txt"), "source");
    const std::string ro = Path("ro.txt");
    // Runs one command against a fresh read-only file and checks that both files are untouched.
    // Since src.txt is compared as well, the refused move is also shown to keep its source.
    auto check = [&](const char* what, const std::function<std::string()>& command) {
        SCOPED_TRACE(what);
        WriteBytes(ro, "kept");
        ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
        EXPECT_EQ(command(), "false");
        EXPECT_EQ(ReadBytes(ro), "kept");
        EXPECT_EQ(ReadBytes(Path("src.txt")), "source");
        // The write bit comes back so that the next call can fill the file again even when the
        // tests do not run as root.
        ASSERT_EQ(chmod(ro.c_str(), 0644), 0);
    };
    check("delfile", [&] { return OnePath(ExecDelFile, ro); });
    check("copyfile onto it", [&] { return Copy(Path("src.txt"), ro, 0); });
    check("appendfile onto it", [&] { return Copy(Path("src.txt"), ro, 1); });
    check("movefile onto it", [&] { return Move(Path("src.txt"), ro); });
    check("getdir listing onto it", [&] { return GetDir(ro, dir, KindAll); });
    // Any one write bit makes it writable again.
    WriteBytes(ro, "kept");
    ASSERT_EQ(chmod(ro.c_str(), 0200), 0);
    EXPECT_EQ(Copy(Path("src.txt"), ro, 1), "true");
    EXPECT_EQ(ReadBytes(ro), "keptsource");
    EXPECT_EQ(OnePath(ExecDelFile, ro), "true");
    EXPECT_FALSE(Exists(ro));
}

TEST_F(FileSystemTest, ExistDirEntersAndMakeDirMakesOneLevel) {
    EXPECT_EQ(Directory(Path("new"), 1), "true");
    // An existing directory is no success for the make command, so a script can tell whether it
    // created the directory itself.
    EXPECT_EQ(Directory(Path("new"), 1), "false");          // exists already
    EXPECT_EQ(Directory(Path("no/parent"), 1), "false");    // parent missing
    EXPECT_EQ(Directory(Path("missing"), 0), "false");
    // This file exists only inside the new directory, so finding it by its bare name below proves
    // that the directory was entered.
    WriteBytes(Path("new/inside.txt"), "x");
    EXPECT_EQ(Directory(Path("new"), 0), "true");
    // A bare name now resolves in the directory entered.
    EXPECT_EQ(OnePath(ExecExistFile, "inside.txt"), "true");
}

TEST_F(FileSystemTest, GetDirListsFilesOrAllInTextMode) {
    ASSERT_EQ(mkdir(Path("d").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(Path("d/sub").c_str(), 0777), 0);
    WriteBytes(Path("d/one.txt"), "1");
    WriteBytes(Path("d/two"), "2");
    // The link points to a directory, so the listing has to look through it: it gets the "*" mark
    // in the full listing and is left out when only files are asked for.
    ASSERT_EQ(symlink("sub", Path("d/link").c_str()), 0);
    auto Lines = [&](const std::string& listing) {
        std::vector<std::string> lines;
        std::string text = ReadBytes(listing);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find("\r\n", at);
            EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
            // Without this break, end + 2 would wrap round from npos to 1 and the loop would start
            // over near the beginning of the text.
            if (end == std::string::npos) break;
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        // The system returns directory entries in no fixed order, so the lines are sorted before
        // they are compared.
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    using Lines_ = std::vector<std::string>;
    EXPECT_EQ(GetDir(Path("files.lst"), Path("d"), KindFile), "true");
    EXPECT_EQ(Lines(Path("files.lst")), (Lines_{"one.txt", "two"}));
    // The directory may be written with or without a final slash, and both must give the same
    // names.
    for (const std::string& written : {Path("d"), Path("d") + "/"}) {
        SCOPED_TRACE(written);
        EXPECT_EQ(GetDir(Path("all.lst"), written, KindAll), "true");
        // "*" sorts before letters, so the marked directories come first, with "." and ".." among
        // them.
        EXPECT_EQ(Lines(Path("all.lst")), (Lines_{"*.", "*..", "*link", "*sub", "one.txt", "two"}));
    }
    // The listing file inside the listed directory lists itself.
    EXPECT_EQ(GetDir(Path("d/self.lst"), Path("d"), KindFile), "true");
    // self.lst appears in its own listing because the file is created before the directory is
    // read.
    EXPECT_EQ(Lines(Path("d/self.lst")), (Lines_{"one.txt", "self.lst", "two"}));
    // A directory that does not exist gives an empty listing.
    EXPECT_EQ(GetDir(Path("none.lst"), Path("none"), KindAll), "true");
    EXPECT_EQ(ReadBytes(Path("none.lst")), "");
    // A listing that cannot be created, or not written.
    EXPECT_EQ(GetDir(Path("no/such.lst"), Path("d"), KindAll), "false");
    // /dev/full can be opened, so this failure shows only when the lines are written out.
    EXPECT_EQ(GetDir("/dev/full", Path("d"), KindAll), "false");
}

TEST_F(FileSystemTest, MyDirIsTheScriptPathUpToItsLastSeparator) {
    struct Case {
        const char* scriptPath; // as the system gave it (UTF-8)
        ScriptEncoding encoding;
        const char* expected;   // in the script's encoding
    } cases[] = {
        {"/home/user/tools/a.vks", ScriptEncoding::Utf8, "/home/user/tools"},
        {"/a.vks", ScriptEncoding::Utf8, "/"},
        {"a.vks", ScriptEncoding::Utf8, ""},
        {"rel/dir/a.vks", ScriptEncoding::Utf8, "rel/dir"},
        {"", ScriptEncoding::Utf8, ""},
        {"/tmp/\xE6\x97\xA5\xE6\x9C\xAC/a.vks", ScriptEncoding::Utf8, "/tmp/\xE6\x97\xA5\xE6\x9C\xAC"},
        // A CP932 script gets its directory in CP932 (日本 is 93 FA 96 7B).
        {"/tmp/\xE6\x97\xA5\xE6\x9C\xAC/a.vks", ScriptEncoding::Cp932, "/tmp/\x93\xFA\x96\x7B"},
        // A directory that CP932 holds only as a near neighbour (a wave
        // dash, U+301C) is given as none; a fullwidth tilde it holds.
        {"/tmp/a\xE3\x80\x9C" "b/a.vks", ScriptEncoding::Cp932, ""},
        {"/tmp/a\xEF\xBD\x9E" "b/a.vks", ScriptEncoding::Cp932, "/tmp/a\x81\x60" "b"},
    };
    // scriptEncoding is global and decides how script text is read, so the value found here is put
    // back after the loop.
    const ScriptEncoding saved = scriptEncoding;
    // Everything from the last separator on is cut off: "rel/dir/a.vks" gives "rel/dir", and
    // "a.vks" without a separator gives "". For "/a.vks" the separator itself is kept, since the
    // root would otherwise come out as an empty text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scriptPath);
        scriptEncoding = c.encoding;
        CopyPrefix(workArea->scriptPath, c.scriptPath, MaxTextLength);
        // Several cases expect an empty text. The old value makes sure that the command really
        // stored it and did not leave the variable alone.
        SetVar(4, "stale");
        EXPECT_EQ(ExecMyDir(Record(4)), StepNext);
        EXPECT_EQ(Var(4), c.expected);
    }
    scriptEncoding = saved;
}

TEST_F(FileSystemTest, WinDirAndSysDirFollowTheEnvironment) {
    struct Case {
        const char* windir;
        const char* xdg;
        const char* sysdir;
        std::string expectedWin, expectedSys; // "" for the plugins directory of the program
    } cases[] = {
        {"/opt/velkor/win/", "/x", "/opt/velkor/lib", "/opt/velkor/win", "/opt/velkor/lib"},
        {"", "/x/config", "", "/x/config/velkor", ""},
        // A relative library directory would follow the current directory.
        {"", "/x/config", "lib", "/x/config/velkor", ""},
    };
    // The first row shows that VELKOR_WINDIR wins over XDG_CONFIG_HOME and loses its final slash.
    // An empty VELKOR_WINDIR counts as not set, so "/x/config" gives "/x/config/velkor".
    // VELKOR_SYSDIR is used only if it is an absolute path; empty or "lib" falls back to the
    // plugins directory.
    for (const Case& c : cases) {
        // All three variables are set in every round, so neither the previous row nor the caller's
        // environment can affect the result.
        setenv("VELKOR_WINDIR", c.windir, 1);
        setenv("XDG_CONFIG_HOME", c.xdg, 1);
        setenv("VELKOR_SYSDIR", c.sysdir, 1);
        EXPECT_EQ(ExecWinDir(Record(6)), StepNext);
        EXPECT_EQ(Var(6), c.expectedWin);
        EXPECT_EQ(ExecSysDir(Record(7)), StepNext);
        if (!c.expectedSys.empty()) {
            EXPECT_EQ(Var(7), c.expectedSys);
        } else {
            // Where the program lies differs from one build to another, so only the last 8
            // characters, the length of "/plugins", are compared.
            EXPECT_EQ(Var(7).substr(Var(7).size() - 8), "/plugins") << Var(7);
        }
    }
    // The environment belongs to the whole process; values left here would steer the directory
    // commands in later tests.
    unsetenv("VELKOR_WINDIR");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("VELKOR_SYSDIR");
}

} // namespace
} // namespace vk::test
