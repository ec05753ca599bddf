// @getdir read back by the script that wrote it: every line of a listing
// is one whole name, whatever names the directory holds.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "interp_script.h"
#include "support/files_fixture.h"

namespace vk::test {
namespace {

class Listing : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        char pattern[] = "/tmp/velkor-listing-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        start = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(mkdir("d", 0755), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(start.c_str()), 0);
        ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
    // The lines the script reads back from a listing of d, sorted, and the
    // boxes shown on the way other than those lines.
    std::vector<std::string> ReadBack(const char* kind, std::vector<std::string>* notices) {
        Outcome o = RunLines({std::string("@getdir list.txt d ") + kind, "@fileopen1 list.txt input", "@loop",
                              "@fileread1 @var1", "@if @var0 == eof", "@break", "@endif", "@msgok @var1",
                              "@endloop", "@stop nomsg"});
        std::vector<std::string> lines;
        for (const std::string& box : o.boxes) {
            if (box.rfind("information: ", 0) == 0) lines.push_back(box.substr(13));
            else notices->push_back(box);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    std::string dir;
    std::string start;
};

TEST_F(Listing, EveryLineReadsBackAsOneWholeName) {
    const std::string fits(253, 'n');        // 253 bytes and the line end: one read
    const std::string tooLong(254, 'm');     // one more: the line end comes as an empty line
    const std::string dirFits(252, 'q');     // with its '*', 253
    const std::string dirTooLong(253, 'r');
    for (const std::string& name : {std::string("ok.txt"), std::string("a\n*evil"), std::string("cr\r.txt"),
                                    std::string("tab\t.txt"), std::string("del\x7f"), std::string("c1\xc2\x85"),
                                    fits, tooLong})
        WriteBytes("d/" + name, "x");
    ASSERT_EQ(mkdir(("d/" + dirFits).c_str(), 0755), 0);
    ASSERT_EQ(mkdir(("d/" + dirTooLong).c_str(), 0755), 0);
    ASSERT_EQ(mkdir("d/sub\nline", 0755), 0);
    const std::string notice = "exclamation: ｽｸﾘﾌﾟﾄの文字ｺｰﾄﾞで表せないか一覧の1行にならないﾌｧｲﾙ名";
    const struct {
        const char* kind;
        std::vector<std::string> lines;
        std::string notice;
    } cases[] = {
        {"file", {fits, "ok.txt"}, notice + "6個を一覧から除きました(@getdir)"},
        {"all", {"*.", "*..", "*" + dirFits, fits, "ok.txt"}, notice + "8個を一覧から除きました(@getdir)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> notices;
        EXPECT_EQ(ReadBack(c.kind, &notices), c.lines);
        EXPECT_EQ(notices, std::vector<std::string>{c.notice});
    }
}

// In a UTF-8 script the line is measured as the script measures its texts:
// half-width katakana take one byte each, as in CP932.
TEST_F(Listing, LinesAreMeasuredAsTheScriptMeasures) {
    const ScriptEncoding saved = scriptEncoding;
    scriptEncoding = ScriptEncoding::Utf8;
    const std::string ka = "\xEF\xBD\xB6";  // ｶ: three bytes, measured one
    std::string katakana;
    for (int i = 0; i < 80; ++i) katakana += ka;  // 240 bytes, measured 80
    WriteBytes("d/" + katakana, "x");
    std::vector<std::string> notices;
    EXPECT_EQ(ReadBack("file", &notices), std::vector<std::string>{katakana});
    EXPECT_EQ(notices, std::vector<std::string>{});
    scriptEncoding = saved;
}

} // namespace
} // namespace vk::test
