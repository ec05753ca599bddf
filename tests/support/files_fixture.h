// Shared helpers of the file, profile and program command tests: a fresh
// temporary directory per test, the WorkArea, records built from texts,
// and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/workarea.h"
#include "interp/executor.h"
#include "support/fake_frontend.h"

namespace vk::test {

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A test with its own directory (removed afterwards) and a WorkArea whose
// interned texts start afresh, so every test may intern what it needs.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velkor-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        startDirectory = cwd;
        if (workArea == nullptr) {
            ASSERT_EQ(CreateWorkArea(), 1);
        }
        workArea->slotCount = FirstLiteralSlot;
        workArea->poolUsed = 0;
        for (int i = 0; i < VarCount; ++i) workArea->vars[i][0] = '\0';
        workArea->pc = 0;
    }
    void TearDown() override {
        ASSERT_EQ(chdir(startDirectory.c_str()), 0);
        std::string command = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // An interned text operand.
    static StringSlot Text(const std::string& text) {
        StringSlot s = InternString(text.c_str());
        EXPECT_GE(s, FirstLiteralSlot) << "pool full";
        return s;
    }
    static ScriptRecord Record(int16_t p0 = -1, int16_t p1 = -1, int16_t p2 = -1, int16_t p3 = -1) {
        return ScriptRecord{0, 1, p0, p1, p2, p3};
    }
    static std::string Var(int n) { return workArea->vars[n]; }
    // What the fake window showed since the last call, one line a box.
    static std::vector<std::string> Shown() {
        std::vector<std::string> lines;
        lines.swap(fake::Transcript());
        return lines;
    }

    std::string dir;
    std::string startDirectory;
};

} // namespace vk::test
