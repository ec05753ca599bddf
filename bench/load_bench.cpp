// Loading: a 1000-line script of mixed commands, compiled from its file.
#include <string>

#include "compiler/compiler.h"
#include "fixture.h"

namespace {

// One block of a script as people write them: comments, assignments,
// blocks, loops, jumps, dialogs, files, profiles and texts. The first line
// of each block names it, so the script also interns a new text per block.
const char* const BlockLines[] = {
    "@rem ---- block %d",
    "@label block%d",
    "@var1 = \"step \" + @var2 + done",
    "@num1 = @num1 + 1",
    "@if @num1 >= 10",
    "@msgok \"counted to ten\"",
    "@else",
    "@num2 = @num2 * 2",
    "@endif",
    "@fileopen1 input.txt input",
    "@loop",
    "@fileread1 @var3",
    "@if @var0 == eof",
    "@break",
    "@endif",
    "@filewrite2 @var3",
    "@endloop",
    "@fileclose1",
    "",
    "@iniread @var4 settings.ini section key",
    "@substr @var4 1 3 @var5",
    "@if @var5 != \"yes\"",
    "@gosub helper",
    "@endif",
    "@existfile \"C:\\TOOLS\\A B.TXT\"",
};
constexpr int BlockSize = sizeof BlockLines / sizeof BlockLines[0];

std::string MixedScript(int lines) {
    std::string script;
    char line[300];
    for (int i = 0; i < lines; ++i) {
        snprintf(line, sizeof line, BlockLines[i % BlockSize], i / BlockSize);
        script += line;
        script += "\r\n";
    }
    return script;
}

// Loads the 1000-line script of the file over and over.
void LoadEach(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        if (vk::LoadScript(path.c_str()).code != vk::LoadError::None || vk::workArea->recordCount != vk::MaxRecords) {
            state.SkipWithError("the 1000-line script did not load");
            return;
        }
    }
    state.counters["line"] = benchmark::Counter(
        double(vk::MaxRecords), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadMixed1000(benchmark::State& state) {
    LoadEach(state, bench::WriteScratchFile("mixed1000.vks", MixedScript(vk::MaxRecords)));
}
BENCHMARK(BM_LoadMixed1000)->Unit(benchmark::kMicrosecond);

// The same script with two of its texts in Japanese, written in CP932 or
// in UTF-8.
void BM_LoadMixedJapanese1000(benchmark::State& state, bool cp932) {
    std::string script = MixedScript(vk::MaxRecords);
    auto replace = [&script](const std::string& from, const std::string& to) {
        for (size_t at = 0; (at = script.find(from, at)) != std::string::npos; at += to.size())
            script.replace(at, from.size(), to);
    };
    replace("counted to ten", cp932 ? "\x8f\x5c\x82\xdc\x82\xc5\x90\x94\x82\xa6\x82\xbd" : "十まで数えた");
    replace("step ", cp932 ? "\x8e\xe8\x8f\x87" : "手順");
    LoadEach(state, bench::WriteScratchFile(cp932 ? "mixed1000-cp932.vks" : "mixed1000-utf8.vks", script));
}
BENCHMARK_CAPTURE(BM_LoadMixedJapanese1000, cp932, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadMixedJapanese1000, utf8, false)->Unit(benchmark::kMicrosecond);

// 1000 lines of one kind, each of about 250 bytes: comments of words, and
// a long literal (one text, so that it is interned once).
std::string RepeatedScript(const std::string& line) {
    std::string script;
    for (int i = 0; i < vk::MaxRecords; ++i) script += line + "\r\n";
    return script;
}

void LoadRepeated(benchmark::State& state, const char* name, const std::string& line) {
    std::string path = bench::WriteScratchFile(name, RepeatedScript(line));
    for (auto _ : state) {
        if (vk::LoadScript(path.c_str()).code != vk::LoadError::None || vk::workArea->recordCount != vk::MaxRecords) {
            state.SkipWithError("the 1000-line script did not load");
            return;
        }
    }
}

void BM_LoadComments1000(benchmark::State& state) {
    std::string line = "@rem";
    while (line.size() < 250) line += " the comment explains,";
    LoadRepeated(state, "comments1000.vks", line.substr(0, 250));
}
BENCHMARK(BM_LoadComments1000)->Unit(benchmark::kMicrosecond);

void BM_LoadLiterals1000(benchmark::State& state) {
    LoadRepeated(state, "literals1000.vks", "@msgok \"" + std::string(240, 'x') + "\"");
}
BENCHMARK(BM_LoadLiterals1000)->Unit(benchmark::kMicrosecond);

} // namespace
