// Bundles: a script written into a copy of velkor-cli runs alone, in an
// empty folder with the script gone, as velkor-cli runs the script; its
// archive libraries travel inside it; a damaged one is refused; a signed
// Windows program still finds its trailer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "frontend/bundle/bundle.h"
#include "robust_spawn.h"

namespace vk {
namespace {

const std::string Cli = std::string(VELKOR_BINARY_DIR) + "/velkor-cli";

struct Ran {
    int status;
    std::string out;
    std::string err;
};

using test::Exists;

// The file's bytes; "" when missing.
std::string Slurp(const std::string& path) { return test::ReadBytes(path); }

// Starts program in dir with args, standard input from input, its output
// into dir's .out and .err files; runtime is its XDG_RUNTIME_DIR.
pid_t Start(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
            const std::string& runtime, const char* input = "/dev/null") {
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open(input, O_RDONLY);
        int out = open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

Ran RunProgram(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
        const std::string& runtime) {
    pid_t child = Start(dir, program, args, runtime);
    int status = 0;
    waitpid(child, &status, 0);
    return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Slurp(dir + "/.out"),
               Slurp(dir + "/.err")};
}

// The folders a bundle made for its libraries under runtime.
std::vector<std::string> PrivateFolders(const std::string& runtime) {
    std::vector<std::string> found;
    if (DIR* d = opendir(runtime.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strncmp(e->d_name, "velkor-bundle.", 14) == 0) found.push_back(runtime + "/" + e->d_name);
        }
        closedir(d);
    }
    return found;
}

class Bundle : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::MakeTempDir("bundle");
        ASSERT_FALSE(dir.empty());
        runtime = dir + "/runtime";
        alone = dir + "/alone";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(alone.c_str(), 0755), 0);
    }
    void TearDown() override { test::RemoveTree(dir); }

    // Bundles script (written into dir as name), moves the bundle alone
    // into an empty folder and removes the script; the bundle's path.
    std::string MakeAlone(const std::string& name, const std::string& script, const std::string& output = "tool") {
        test::WriteBytes(dir + "/" + name, script);
        Ran made = RunProgram(dir, Cli, {"--bundle", name, "-o", output}, runtime);
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(rename((dir + "/" + output).c_str(), (alone + "/" + output).c_str()), 0);
        EXPECT_EQ(remove((dir + "/" + name).c_str()), 0);
        return alone + "/" + output;
    }

    std::string dir, runtime, alone;
};

const char* const Greeting =
    "@msgok \"\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\"\n"
    "@msgok @var0\n"
    "@input \"Name?\" @var1\n"
    "@msgok @var1\n"
    "@mydir @var2\n"
    "@msgok @var2\n"
    "@stop\n";

TEST_F(Bundle, RunsAloneAsVelkorCliRunsTheScript) {
    test::WriteBytes(dir + "/greet.vks", Greeting);
    test::WriteBytes(dir + "/answers", "Ada\n");
    test::WriteBytes(alone + "/answers", "Ada\n");
    Ran direct = RunProgram(dir, Cli, {"--answers", "answers", "/S:" + dir + "/greet.vks", "one", "two"}, runtime);
    ASSERT_EQ(direct.status, 0) << direct.err;
    std::string tool = MakeAlone("greet.vks", Greeting);
    Ran bundled = RunProgram(alone, tool, {"--answers", "answers", "one", "two"}, runtime);
    EXPECT_EQ(bundled.status, 0) << bundled.err;
    // The same transcript, but for @mydir: the bundle's folder, not the script's.
    std::string expected = direct.out;
    size_t at = expected.find("information: " + dir + "\n");
    ASSERT_NE(at, std::string::npos) << expected;
    expected.replace(at, 13 + dir.size(), "information: " + alone);
    EXPECT_EQ(bundled.out, expected);
    EXPECT_NE(bundled.out.find("information: one two\n"), std::string::npos);
    // Written back out, it is the script as it was.
    EXPECT_EQ(RunProgram(alone, Cli, {"--unbundle", "tool", "-o", "back.vks"}, runtime).status, 0);
    EXPECT_EQ(Slurp(alone + "/back.vks"), Greeting);
}

// A Linux bundle carries its mark in its program's header: without it a
// trailer at the end makes no bundle, and the program runs as velkor-cli
// (here: a script named on its command line).
TEST_F(Bundle, OnlyAMarkedProgramLooksForItsTrailer) {
    std::string tool = MakeAlone("t.vks", "@msgok bundled\n@stop nomsg\n");
    std::string bytes = Slurp(tool), plain = Slurp(Cli);
    ASSERT_EQ(bytes.substr(9, 6), "VKBNDL");
    ASSERT_NE(plain.substr(9, 6), "VKBNDL");
    test::WriteBytes(alone + "/own.vks", "@msgok own\n@stop nomsg\n");
    EXPECT_EQ(RunProgram(alone, tool, {"own.vks"}, runtime).out, "information: bundled\n");
    bytes.replace(9, 6, plain.substr(9, 6));
    test::WriteBytes(tool, bytes);
    Ran unmarked = RunProgram(alone, tool, {"own.vks"}, runtime);
    EXPECT_EQ(unmarked.status, 0) << unmarked.err;
    EXPECT_EQ(unmarked.out, "information: own\n");
}

// The encoding a script was bundled with travels with it: bytes that read
// as UTF-8 too, bundled as CP932, run as CP932 whatever --encoding says.
TEST_F(Bundle, TheScriptsEncodingTravelsWithIt) {
    const std::string script = "@msgok \xE3\x81\x82\n@stop nomsg\n";
    test::WriteBytes(dir + "/enc.vks", script);
    Ran direct = RunProgram(dir, Cli, {"--encoding", "cp932", "enc.vks"}, runtime);
    ASSERT_EQ(direct.status, 0);
    ASSERT_NE(direct.out, "information: \xE3\x81\x82\n"); // read as CP932, not UTF-8
    EXPECT_EQ(RunProgram(dir, Cli, {"--encoding", "cp932", "--bundle", "enc.vks", "-o", "enc"}, runtime).status, 0);
    EXPECT_EQ(RunProgram(dir, dir + "/enc", {}, runtime).out, direct.out);
    EXPECT_EQ(RunProgram(dir, dir + "/enc", {"--encoding", "utf-8"}, runtime).out, direct.out);
}

TEST_F(Bundle, ErrorsNameTheBundleAndReloadRunsItAgain) {
    std::string tool = MakeAlone("fail.vks", "@msgok @var0\n@fileclose1\n");
    Ran ran = RunProgram(alone, tool, {"--menu", "4", "a"}, runtime);
    EXPECT_EQ(ran.status, 1);
    // The first run, then the reload's run with an empty argument.
    EXPECT_EQ(ran.out, "information: a\nstop: ﾌｧｲﾙがｵｰﾌﾟﾝされていません(@fileclose) 行番号:2\n"
                       "information: \nstop: ﾌｧｲﾙがｵｰﾌﾟﾝされていません(@fileclose) 行番号:2\n");
    EXPECT_NE(ran.err.find("tool:2: ﾌｧｲﾙがｵｰﾌﾟﾝされていません(@fileclose)\n    @fileclose1\n"), std::string::npos)
        << ran.err;
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out; // the transcript, as a run of the script shows it
    const char* err; // a part of standard error
};

TEST_F(Bundle, RefusesWhatItMustNotWrite) {
    test::WriteBytes(dir + "/good.vks", "@stop\n");
    test::WriteBytes(dir + "/bad.vks", "@msgok a\n@nosuch\n");
    test::WriteBytes(dir + "/plain.exe", "MZ not a bundle");
    const Refusal cases[] = {
        {"a script that does not load", {"--bundle", "bad.vks", "-o", "out"}, 2,
         "stop: 命令に誤りがあります 行番号:2\n", "bad.vks:2: 命令に誤りがあります\n    @nosuch\n"},
        {"a missing script", {"--bundle", "none.vks", "-o", "out"}, 2, "stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません\n",
         "none.vks:0: "},
        {"over the script", {"--bundle", "good.vks", "-o", "good.vks"}, 2, "", "would overwrite"},
        {"over its own program", {"--bundle", "good.vks", "-o", Cli}, 2, "", "would overwrite"},
        {"no output", {"--bundle", "good.vks"}, 2, "", "missing the output file"},
        {"an icon off Windows", {"--bundle", "good.vks", "-o", "out", "--icon", "x.ico"}, 2, "",
         "an icon is for a Windows bundle only"},
        {"-o alone", {"-o", "out", "good.vks"}, 2, "", "only with --bundle"},
        {"unbundling a plain program", {"--unbundle", "plain.exe", "-o", "out"}, 2, "", "no script is bundled"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Ran ran = RunProgram(dir, Cli, c.args, runtime);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.out, c.out);
        EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
        EXPECT_FALSE(Exists(dir + "/out"));
        EXPECT_EQ(Slurp(dir + "/good.vks"), "@stop\n");
    }
}

TEST_F(Bundle, DamagedBundleIsRefusedNeverRun) {
    std::string tool = MakeAlone("t.vks", "@msgok ran\n@stop\n");
    std::string whole = Slurp(tool);
    ASSERT_GT(whole.size(), bundle::TrailerSize + 20);
    struct Damage {
        const char* name;
        size_t at; // from the end
        const char* why;
    };
    const Damage damages[] = {
        {"a byte of the trailer", 100, "its trailer is damaged"},
        {"a byte of the script", bundle::TrailerSize + 3, "its script does not match its checksum"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::string bytes = whole;
        bytes[bytes.size() - d.at] ^= 0x20;
        test::WriteBytes(tool, bytes);
        Ran ran = RunProgram(alone, tool, {}, runtime);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find(std::string("the bundle is damaged: ") + d.why), std::string::npos) << ran.err;
    }
}

// A stored ZIP archive of one file.
std::string StoredZip(const std::string& name, const std::string& data) {
    auto le = [](std::string& s, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    };
    uint32_t crc = bundle::Crc32(data.data(), data.size());
    std::string local = "PK\x03\x04";
    le(local, 10, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0, 4);
    le(local, crc, 4), le(local, uint32_t(data.size()), 4), le(local, uint32_t(data.size()), 4);
    le(local, uint32_t(name.size()), 2), le(local, 0, 2);
    local += name + data;
    std::string central = "PK\x01\x02";
    le(central, 20, 2), le(central, 10, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 4);
    le(central, crc, 4), le(central, uint32_t(data.size()), 4), le(central, uint32_t(data.size()), 4);
    le(central, uint32_t(name.size()), 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2);
    le(central, 0, 2), le(central, 0, 4), le(central, 0, 4);
    central += name;
    std::string end = "PK\x05\x06";
    le(end, 0, 2), le(end, 0, 2), le(end, 1, 2), le(end, 1, 2);
    le(end, uint32_t(central.size()), 4), le(end, uint32_t(local.size()), 4), le(end, 0, 2);
    return local + central + end;
}

const char* const Unpacking =
    "@checkunzip\n"
    "@msgok @var0\n"
    "@unzip \"-o -d out pack.zip\"\n"
    "@fileopen1 out/a.txt input\n"
    "@fileread1 @var1\n"
    "@msgok @var1\n"
    "@stop\n";

TEST_F(Bundle, CarriesTheArchiveLibrariesItUses) {
    std::string tool = MakeAlone("unpack.vks", Unpacking);
    test::WriteBytes(alone + "/pack.zip", StoredZip("a.txt", "packed line\n"));
    Ran ran = RunProgram(alone, tool, {}, runtime);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "information: true\ninformation: packed line\ninformation: 正常終了しました\n");
    EXPECT_EQ(PrivateFolders(runtime), std::vector<std::string>{}); // removed at exit
    // A script without archive commands carries no library.
    std::string small = MakeAlone("s.vks", "@stop\n", "small");
    EXPECT_LT(Slurp(small).size() + 1000, Slurp(tool).size());
}

TEST_F(Bundle, KilledBundlesFolderGoesAtTheNextStart) {
    // Waits for an answer that never comes, its libraries unpacked.
    std::string tool = MakeAlone("wait.vks", "@checkunzip\n@msgok @var0\n@input \"?\" @var1\n@stop\n");
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int keep = open(fifo.c_str(), O_RDWR); // a writer that never writes
    ASSERT_GE(keep, 0);
    pid_t child = Start(alone, tool, {}, runtime, fifo.c_str());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Slurp(alone + "/.out").find("input: ?") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> folders = PrivateFolders(runtime);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(folders[0].find("velkor-bundle." + std::to_string(child) + "."), std::string::npos);
    struct stat s;
    ASSERT_EQ(stat(folders[0].c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    EXPECT_TRUE(Exists(folders[0] + "/unzip.so"));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(keep);
    EXPECT_TRUE(Exists(folders[0])); // nobody removed it
    // A folder of a process that still runs stays.
    std::string living = runtime + "/velkor-bundle." + std::to_string(getpid()) + ".abc";
    ASSERT_EQ(mkdir(living.c_str(), 0700), 0);
    std::string other = MakeAlone("o.vks", "@stop\n", "other");
    EXPECT_EQ(RunProgram(alone, other, {}, runtime).status, 0);
    EXPECT_EQ(PrivateFolders(runtime), std::vector<std::string>{living});
}

// A Windows program signed after bundling: the signature, which the
// security directory names, follows the trailer after some padding.
TEST(BundleTrailer, IsFoundBeforeASignature) {
    std::string dir = test::MakeTempDir("signed");
    ASSERT_FALSE(dir.empty());
    std::string program(1024, '\0');
    program[0] = 'M', program[1] = 'Z';
    program[0x3C] = char(0x80);
    memcpy(&program[0x80], "PE\0\0", 4);
    program[0x80 + 24] = 0x0B, program[0x80 + 25] = 0x02; // PE32+
    std::string script = "@msgok signed\n@stop\n";
    bundle::Contents c{program.size(), true, false, "s.vks",
                       {{bundle::PieceKind::Script, program.size(), script.size(), bundle::Crc32(script.data(), script.size())}}};
    std::vector<uint8_t> trailer = bundle::MakeTrailer(c);
    std::string unsigned_ = program + script + std::string(trailer.begin(), trailer.end());
    for (size_t pad : {size_t(0), size_t(4)}) {
        SCOPED_TRACE(pad);
        std::string signed_ = unsigned_ + std::string(pad, '\0');
        uint32_t start = uint32_t(signed_.size());
        signed_ += std::string(600, 'S'); // the certificate table
        size_t security = 0x80 + 24 + 112 + 4 * 8;
        for (int i = 0; i < 4; ++i) {
            signed_[security + size_t(i)] = char(start >> (8 * i));
            signed_[security + 4 + size_t(i)] = char(600 >> (8 * i));
        }
        test::WriteBytes(dir + "/s.exe", signed_);
        bundle::Contents found;
        std::string why;
        ASSERT_EQ(bundle::Inspect((dir + "/s.exe").c_str(), &found, &why), bundle::Found::Bundle) << why;
        EXPECT_EQ(found.name, "s.vks");
        EXPECT_TRUE(found.utf8);
        std::string bytes;
        ASSERT_TRUE(bundle::ReadPiece((dir + "/s.exe").c_str(), found.pieces.at(0), &bytes));
        EXPECT_EQ(bytes, script);
        // The same bytes after a signature that the program does not name: a plain program.
        signed_[security + 4] = 0, signed_[security + 5] = 0;
        test::WriteBytes(dir + "/s.exe", signed_);
        EXPECT_EQ(bundle::Inspect((dir + "/s.exe").c_str(), &found, &why), bundle::Found::None);
    }
    test::RemoveTree(dir);
}

} // namespace
} // namespace vk
