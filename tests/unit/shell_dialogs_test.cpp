// The dialog commands: what is asked and what the answers do.
#include "interp/executor.h"
#include "support/shell_fixture.h"

namespace vk::test {
namespace {

using Dialogs = ShellTest;

struct CenterCase {
    DialogRect window;
    DialogRect desktop;
    DialogRect expected;
};

TEST(CenterDialog, KeepsSizeAndTruncatesTowardZero) {
    const CenterCase cases[] = {
        {{0, 0, 100, 50}, {0, 0, 640, 480}, {270, 215, 370, 265}},
        {{10, 20, 111, 71}, {0, 0, 640, 480}, {269, 214, 370, 265}},  // halves dropped
        {{0, 0, 700, 500}, {0, 0, 640, 480}, {-30, -10, 670, 490}},    // larger than the screen
        {{0, 0, 701, 481}, {0, 0, 640, 480}, {-30, 0, 671, 481}},      // -61 / 2 and -1 / 2
    };
    for (const CenterCase& c : cases) {
        DialogRect r = CenterDialog(c.window, c.desktop);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// One message window: later @msg lines replace its text and take the
// main window's title of that moment as caption; other dialogs leave it.
TEST_F(Dialogs, MessageWindowFollowsTheTitle) {
    fake::SetDialogHook([](const std::string& line) {
        if (line == "msg: first") {
            EXPECT_EQ(fake::MessageCaption(), "One");
        }
    });
    LoadAndRun("@title One\n@msg first\n@msgok between\n@title Two\n@msg second\n@stop nomsg\n");
    EXPECT_EQ(Shown(), (Lines{"title: One", "msg: first", "information: between", "title: Two",
                              "msg: second", "msgclose"}));
    EXPECT_EQ(fake::MessageCaption(), "Two");
    EXPECT_STREQ(messageText, "second");
}

struct InputCase {
    const char* name;
    EncodingChoice encoding;
    std::string answer;
    size_t keptBytes; // of @var1, in the script's encoding
};

// The input box keeps at most 254 bytes of CP932; a UTF-8 script keeps
// what they would hold, never half a character.
TEST_F(Dialogs, InputIsCutAtACharacterBoundary) {
    const std::string a = "あ";  // 3 bytes in UTF-8, 2 in CP932
    std::string many;
    std::string katakana; // ｱ: 3 bytes in UTF-8, 1 in CP932
    for (int i = 0; i < 200; ++i) many += a;
    for (int i = 0; i < 300; ++i) katakana += "\xEF\xBD\xB1";
    const InputCase cases[] = {
        {"ASCII", EncodingChoice::Utf8, std::string(300, 'x'), 254},
        {"UTF-8 script: 127 characters of 2", EncodingChoice::Utf8, many, 127 * 3},
        {"UTF-8, one byte first: the 127th would be split", EncodingChoice::Utf8, "a" + many, 1 + 126 * 3},
        {"UTF-8, half-width katakana count 1", EncodingChoice::Utf8, katakana, 254 * 3},
        {"UTF-8, an emoji counts 2", EncodingChoice::Utf8, std::string(253, 'x') + "\xF0\x9F\x98\x80", 253},
        {"CP932 script", EncodingChoice::Cp932, many, 254},
        {"CP932, one byte first", EncodingChoice::Cp932, "a" + many, 253},
        {"empty", EncodingChoice::Utf8, "", 0},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        encodingChoice = c.encoding;
        fake::QueueAnswer(c.answer);
        LoadAndRun("@var1 = before\n@input prompt @var1\n@stop nomsg\n");
        EXPECT_EQ(strlen(workArea->vars[1]), c.keptBytes);
        EXPECT_STREQ(workArea->vars[0], "ok");
        char back[1024];
        ToUtf8(workArea->vars[1], back, sizeof back);
        EXPECT_EQ(c.answer.compare(0, strlen(back), back), 0) << "kept text is a prefix";
    }
}

struct FileCase {
    const char* name;
    std::string answer;
    const char* var0;
    bool stored;
};

TEST_F(Dialogs, FileSelection) {
    const std::string fits = "/" + std::string(254, 'f');
    const FileCase cases[] = {
        {"chosen", "/data/file.txt", "ok", true},
        {"255 bytes fit", fits, "ok", true},
        {"256 bytes count as cancel", fits + "g", "cancel", false},
        {"cancelled", ":cancel", "cancel", false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        fake::QueueAnswer(c.answer);
        LoadAndRun("@var1 = before\n@fileselect @var1\n@stop nomsg\n");
        EXPECT_STREQ(workArea->vars[0], c.var0);
        EXPECT_EQ(std::string(workArea->vars[1]), c.stored ? c.answer : "before");
        EXPECT_EQ(fake::FileFilter(), "All Files (*.*)| *.*");
        EXPECT_EQ(fake::FileDefaultExtension(), "");
    }
}

// The menu shows the texts of its items as they are when @menu runs.
TEST_F(Dialogs, MenuCaptionsAreReadWhenTheMenuRuns) {
    fake::QueueAnswer("1");
    LoadAndRun("@var1 = late\n@menu\n@item \"Fixed\" a\n@item @var1 b\n@endmenu\n"
               "@label a\n@stop nomsg\n@label b\n@msgok @var0\n@stop nomsg\n");
    EXPECT_EQ(fake::MenuCaptions(), (Lines{"Fixed", "late"}));
    EXPECT_EQ(Shown(), (Lines{"menu: ﾒﾆｭｰ", "information: ok"}));
}

} // namespace
} // namespace vk::test
