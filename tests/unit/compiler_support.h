// Shared set-up of the compiler tests: a WorkArea at the state a load
// starts from, the fake window's transcript, script files in a temporary
// directory, and a readable dump of records.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "interp/handlers.h"
#include "shell/shell.h"
#include "support/fake_frontend.h"

namespace vk::test {

// A load as the shell makes it: the load error's box shown; 1 when the
// script was loaded, 0 when not.
inline int Load(const char* path) {
    LoadResult result = LoadScript(path);
    ShowLoadError(result, path);
    return result.code == LoadError::None ? 1 : 0;
}

// A load as --check makes it: each error handed to add with its line and
// message; the number of errors, or -1 when the file cannot be opened.
inline int Check(const char* path, void (*add)(int line, const char* message, void* context), void* context) {
    struct Counted {
        void (*add)(int, const char*, void*);
        void* context;
        int errors;
    } counted{add, context, 0};
    LoadResult first = LoadScript(path, [](LoadResult error, void* c) {
        auto* counts = static_cast<Counted*>(c);
        counts->add(error.line, LoadErrorMessage(error.code), counts->context);
        ++counts->errors;
    }, &counted);
    return LoadChangedNothing(first.code) ? -1 : counted.errors;
}

// "code=10 level=1 p0=10'hi' p1=-1 ...": a record with the texts of the
// slots it names, for failure messages.
inline std::string Dump(const ScriptRecord& r) {
    std::string s = "code=" + std::to_string(r.code) + " level=" + std::to_string(r.level);
    const int16_t p[4] = {r.p0, r.p1, r.p2, r.p3};
    for (int i = 0; i < 4; ++i) {
        s += " p" + std::to_string(i) + "=" + std::to_string(p[i]);
        if (p[i] >= FirstLiteralSlot && p[i] < workArea->slotCount) s += "'" + std::string(SlotText(p[i])) + "'";
    }
    return s;
}

inline std::string DumpRecords() {
    std::string s;
    for (int i = 0; i < workArea->recordCount; ++i) s += std::to_string(i + 1) + ": " + Dump(workArea->records[i]) + "\n";
    return s;
}

class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (workArea == nullptr) {
            ASSERT_EQ(CreateWorkArea(), 1);
        }
        fake::Reset();
        savedChoice = encodingChoice;
        savedEncoding = scriptEncoding;
        encodingChoice = EncodingChoice::Auto;
        StartLoad();
    }
    void TearDown() override {
        encodingChoice = savedChoice;
        scriptEncoding = savedEncoding;
        if (!dir.empty()) {
            std::string command = "rm -rf '" + dir + "'";
            ASSERT_EQ(system(command.c_str()), 0);
        }
    }

    // The state LoadScript gives the WorkArea before its first line, with
    // the variables empty.
    static void StartLoad() {
        BeginLoad();
        for (int i = 0; i < VarCount; ++i) {
            workArea->vars[i][0] = '\0';
            workArea->nums[i] = 0;
        }
    }

    // Writes a file into the test's own directory and returns its path.
    std::string File(const std::string& name, const std::string& bytes) {
        if (dir.empty()) {
            char pattern[] = "/tmp/velkor-compiler-XXXXXX";
            EXPECT_NE(mkdtemp(pattern), nullptr);
            dir = pattern;
        }
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    // What the fake window showed since the last call.
    static std::vector<std::string> Shown() {
        std::vector<std::string> lines;
        lines.swap(fake::Transcript());
        return lines;
    }

    std::string dir;
    EncodingChoice savedChoice{};
    ScriptEncoding savedEncoding{};
};

// n lines joined by LF, each ended by one.
inline std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& line : lines) s += line + "\n";
    return s;
}

} // namespace vk::test
