// Every command that takes a text operand and writes @var0 reads all its
// operands before it writes any result: with @var0 as any one of its
// operands (a dropped path, say) it does exactly what it does with the
// same text written as a literal.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "interp_script.h"
#include "support/fake_frontend.h"
#include "support/files_fixture.h"

namespace vk::test {
namespace {

// A line with its operands under test written as {text}; the other lines
// of the script follow it.
struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> answers; // for the dialogs the line opens
};

// The first line split into the parts around its {text} operands.
struct Template {
    std::vector<std::string> parts;    // text before each operand, and after the last
    std::vector<std::string> operands; // the texts
};

Template Split(const std::string& line) {
    Template t;
    std::string part;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '{') {
            part += line[i];
            continue;
        }
        size_t close = line.find('}', i);
        t.parts.push_back(part);
        t.operands.push_back(line.substr(i + 1, close - i - 1));
        part.clear();
        i = close;
    }
    t.parts.push_back(part);
    return t;
}

// Everything a run leaves: variables, boxes, files (name -> bytes, "/" for
// a directory), the current directory.
struct Effect {
    std::vector<std::string> vars;
    std::vector<int> nums;
    std::vector<std::string> boxes;
    std::map<std::string, std::string> files;
    std::string cwd;
    bool operator==(const Effect&) const = default;
};

void Snapshot(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& files) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            files[prefix + name] = "/";
            Snapshot(path, prefix + name + "/", files);
        } else {
            files[prefix + name] = ReadBytes(path);
        }
    }
    closedir(d);
}

class OperandsFirst : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        startDirectory = cwd;
    }
    void TearDown() override {
        ASSERT_EQ(chdir(startDirectory.c_str()), 0);
    }

    // Runs the lines in a fresh directory of files with @var0 holding
    // argument, and returns what the run did.
    Effect RunIn(const std::vector<std::string>& lines, const std::string& argument,
                 const std::vector<std::string>& answers) {
        char pattern[] = "/tmp/velkor-operands-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        std::string dir = pattern;
        EXPECT_EQ(mkdir((dir + "/sub").c_str(), 0777), 0);
        WriteBytes(dir + "/a.txt", "first\r\n");
        WriteBytes(dir + "/b.txt", "second\r\n");
        WriteBytes(dir + "/sub/in.txt", "inside\r\n");
        WriteBytes(dir + "/p.ini", "[s]\r\nk=value\r\n");
        EXPECT_EQ(chdir(dir.c_str()), 0);
        for (const std::string& a : answers) fake::QueueAnswer(a);
        Load(lines);
        Outcome o = Run(argument.c_str());
        Effect e;
        for (int i = 0; i < VarCount; ++i) e.vars.push_back(Var(i));
        for (int i = 1; i < VarCount; ++i) e.nums.push_back(Num(i));
        e.boxes = o.boxes;
        char cwd[4096];
        e.cwd = getcwd(cwd, sizeof cwd) ? std::string(cwd).substr(dir.size()) : "?";
        Snapshot(dir, "", e.files);
        EXPECT_EQ(chdir(startDirectory.c_str()), 0);
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
        fake::Reset();
        return e;
    }

    std::string startDirectory;
};

TEST_F(OperandsFirst, AnOperandInVar0IsReadBeforeAnyResultIsWritten) {
    const std::vector<std::string> stop = {"@stop nomsg"};
    auto With = [&](std::vector<std::string> rest) {
        rest.insert(rest.end(), stop.begin(), stop.end());
        return rest;
    };
    const Case cases[] = {
        {{"@existfile {a.txt}"}, {}},
        {{"@existdir {sub}", "@existfile in.txt"}, {}},
        {{"@makedir {new}"}, {}},
        {{"@delfile {a.txt}"}, {}},
        {{"@delfile {missing.txt}"}, {}},
        {{"@copyfile {a.txt} {c.txt}"}, {}},
        {{"@copyfile {a.txt} {b.txt}"}, {}},
        {{"@appendfile {a.txt} {b.txt}"}, {}},
        {{"@movefile {a.txt} {c.txt}"}, {}},
        {{"@movefile {a.txt} {b.txt}"}, {}}, // onto an existing file: a copy and a delete
        {{"@movefile {a.txt} {sub/in.txt}"}, {}},
        {{"@getdir {list.txt} {sub} all"}, {}},
        {{"@getdir {sub/list.txt} {sub} file"}, {}},
        {{"@fileopen1 {a.txt} input", "@fileread1 @var1"}, {}},
        {{"@fileopen2 {c.txt} output", "@filewrite2 written", "@fileclose2"}, {}},
        {{"@winclose {velkor-no-class} {velkor-no-title}"}, {}},
        {{"@winactive {velkor-no-class} {velkor-no-title}"}, {}},
        {{"@msgyesno {question}"}, {"yes"}},
        {{"@input {prompt} @var1"}, {"typed"}},
        {{"@input {prompt} @var0"}, {"typed"}},
        {{"@menu {title}", "@item one L", "@endmenu", "@stop nomsg", "@label L", "@msgok chosen"}, {"0"}},
        {{"@iniread @var0 {./p.ini} {s} {k}"}, {}},
        {{"@iniread @var1 {./p.ini} {s} {k}"}, {}},
        {{"@iniwrite {new} {./p.ini} {s} {k}"}, {}},
        {{"@inierase {./p.ini} {s} {k}"}, {}},
        {{"@substr {abcdef} 2 3 @var0"}, {}},
        {{"@strlen {abcdef} @num1"}, {}},
        {{"@cnvnum {123} @num1"}, {}},
    };
    for (const Case& c : cases) {
        Template t = Split(c.lines[0]);
        for (size_t which = 0; which < t.operands.size(); ++which) {
            SCOPED_TRACE(testing::Message() << c.lines[0] << ", @var0 as operand " << which + 1);
            auto Line = [&](bool inVar0) {
                std::string line;
                for (size_t i = 0; i < t.operands.size(); ++i) {
                    line += t.parts[i];
                    line += inVar0 && i == which ? "@var0" : t.operands[i];
                }
                return line + t.parts.back();
            };
            std::vector<std::string> literal = c.lines, inVar0 = c.lines;
            literal[0] = Line(false);
            inVar0[0] = Line(true);
            Effect expected = RunIn(With(literal), t.operands[which], c.answers);
            Effect got = RunIn(With(inVar0), t.operands[which], c.answers);
            EXPECT_EQ(got.vars, expected.vars);
            EXPECT_EQ(got.nums, expected.nums);
            EXPECT_EQ(got.boxes, expected.boxes);
            EXPECT_EQ(got.files, expected.files);
            EXPECT_EQ(got.cwd, expected.cwd);
        }
    }
}

#if defined(VELKOR_ARCHIVE_FIXTURES)
// The archive commands too, over the stand-in libraries, which report the
// command line they were given.
TEST_F(OperandsFirst, ArchiveCommandsReadTheirCommandLineFirst) {
    ReleaseWorkArea();
    setenv("VELKOR_SYSDIR", (std::string(VELKOR_ARCHIVE_FIXTURES) + "/fake").c_str(), 1);
    ASSERT_EQ(CreateWorkArea(), 1);
    for (const char* command : {"@lha", "@unzip"}) {
        SCOPED_TRACE(command);
        const std::string text = "bytes said";
        Effect expected = RunIn({std::string(command) + " \"" + text + "\"", "@stop nomsg"}, text, {});
        Effect got = RunIn({std::string(command) + " @var0", "@stop nomsg"}, text, {});
        EXPECT_EQ(expected.vars[0], "4"); // the length of "said"
        EXPECT_EQ(got.vars, expected.vars);
        EXPECT_EQ(got.boxes, expected.boxes);
    }
    ReleaseWorkArea();
    unsetenv("VELKOR_SYSDIR");
    ASSERT_EQ(CreateWorkArea(), 1);
}
#endif

} // namespace
} // namespace vk::test
