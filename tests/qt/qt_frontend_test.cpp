// The desktop front end driven in its own process: the real main window,
// menu and dialogs under a display server (Xvfb, or Qt's offscreen
// platform), with a driver that finds each open dialog, reads it, fills it
// in and answers it the way a user does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <xcb/xcb.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "compiler/workarea.h"
#include "dialogs/dialogs.h"
#include "common/texts.h"
#include "frontend/qt/qtfront.h"
#include "qt/driver.h"
#include "shell/shell.h"

namespace {

using namespace vk;
using vk::qtest::Driver;
using vk::frontend::PostShellMessage;

// Gives each test an empty temporary directory as the current directory, so that a script can be
// named on the command line without a path. The tests share one process and its globals, so SetUp
// also puts the shell and the language into a known state.
class QtFrontend : public ::testing::Test {
protected:
    std::string dir;
    std::string oldDir;

    void SetUp() override {
        // mkdtemp writes the name it chose over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/velkor-qt-XXXXXX";
        dir = mkdtemp(pattern);
        oldDir = QDir::currentPath().toStdString();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        setenv("VELKOR_WINDIR", dir.c_str(), 1);
        // Set for each test, because EnglishTexts changes this global and does not set it back.
        language = Language::Japanese;
        vk::qtest::ResetShell();
    }
    void TearDown() override {
        // The process leaves the directory before it is removed. A script may have moved the
        // current directory into a folder below it, so the old path is the one saved in SetUp.
        ASSERT_EQ(chdir(oldDir.c_str()), 0);
        QDir(QString::fromStdString(dir)).removeRecursively();
    }
    // Writes the bytes unchanged and returns the absolute path. It makes no folders: a name such
    // as sub/data.txt needs sub to exist already.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return dir + "/" + name;
    }
};

// Processor time of this process with all its threads. The polling of the driver is in it; the
// time of child processes, such as the job that @sync starts, is not.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// ---- the dialogs, each found, filled in and answered --------------------------

TEST_F(QtFrontend, EveryDialogIsFoundFilledAndAnswered) {
    // @var0 holds the outcome of the latest dialog, and the script shows it after each one. The
    // second @input is cancelled and @var1 keeps its earlier value, hence "cancel/山田" in the
    // transcript.
    Write("s.vks",
          "@msgok \"情報です\"\n"
          "@msgyesno \"続けますか?\"\n"
          "@msgok @var0\n"
          "@msgyesno \"もう一度?\"\n"
          "@msgok @var0\n"
          "@input \"お名前は?\" @var1\n"
          "@var2 = @var0 + \"/\" + @var1\n@msgok @var2\n"
          "@input \"取消\" @var1\n"
          "@var2 = @var0 + \"/\" + @var1\n@msgok @var2\n"
          "@menu \"選んでください\"\n"
          "@item \"一つ目\" one\n"
          "@item \"二つ目\" two\n"
          "@endmenu\n"
          "@label one\n"
          "@msgok \"one\"\n"
          "@stop nomsg\n"
          "@label two\n"
          "@var2 = \"two/\" + @var0\n@msgok @var2\n"
          "@stop nomsg\n");
    Driver d;
    // Two questions, two inputs and one menu use up the five answers in this order; the
    // information boxes take none.
    d.answers = {"yes", "no", "山田", ":cancel", "2"};
    d.closeWhenIdle = true;
    EXPECT_EQ(d.Run("s.vks"), 0);
    EXPECT_EQ(d.Transcript(), "information: 情報です\n"
                              "question: 続けますか?\n> yes\n"
                              "information: yes\n"
                              "question: もう一度?\n> no\n"
                              "information: no\n"
                              "input: お名前は?\n> 山田\n"
                              "information: ok/山田\n"
                              "input: 取消\n> :cancel\n"
                              "information: cancel/山田\n"
                              "menu: 選んでください\n  1. 一つ目\n  2. 二つ目\n> 2\n"
                              "information: two/ok\n");
    // The expected list is made as long as the actual one, so this checks that every caption is
    // "VKS" and leaves the number of boxes to the transcript.
    EXPECT_EQ(d.boxCaptions, std::vector<std::string>(d.boxCaptions.size(), "VKS"));
    // The labels of the last question box, with the & that marks the shortcut letter still in
    // them.
    EXPECT_EQ(d.questionButtons, (std::vector<std::string>{"はい(&Y)", "いいえ(&N)"}));
    // The four icons: information, question.
    EXPECT_TRUE(d.sawIcon[int(QMessageBox::Information)]);
    EXPECT_TRUE(d.sawIcon[int(QMessageBox::Question)]);
}

TEST_F(QtFrontend, TheInputDialogTakesAtMost254Characters) {
    Write("s.vks", "@input \"長い\" @var1\n@strlen @var1 @num1\n@cnvstr @num1 @var2\n@msgok @var2\n@stop nomsg\n");
    Driver d;
    // 300 characters are typed and the field keeps 254. The script measures what it got with
    // @strlen and shows the number; the text is ASCII, so bytes and characters give the same
    // count.
    d.answers = {std::string(300, 'x')};
    d.closeWhenIdle = true;
    EXPECT_EQ(d.Run("s.vks"), 0);
    // Searched for and not compared as a whole, because the transcript also holds the long line of
    // the input dialog.
    EXPECT_NE(d.Transcript().find("information: 254\n"), std::string::npos) << d.Transcript();
}

TEST_F(QtFrontend, TheMenuStaysUntilAnItemIsChosenOrItIsClosed) {
    Write("s.vks", "@menu\n@item \"a\" a\n@item \"b\" b\n@endmenu\n@msgok @var0\n@stop nomsg\n"
                   "@label a\n@msgok \"a\"\n@stop nomsg\n@label b\n@msgok \"b\"\n@stop nomsg\n");
    Driver d;
    // 実行 with nothing selected leaves the dialog open; then 終了.
    d.answers = {"", ":cancel"};
    d.closeWhenIdle = true;
    EXPECT_EQ(d.Run("s.vks"), 0);
    // An @menu without a text shows the default title. The blank answer is written as "> " with
    // nothing after it, and the dialog is listed once although two answers went to it.
    EXPECT_EQ(d.Transcript(), "menu: ﾒﾆｭｰ\n  1. a\n  2. b\n> \n> :cancel\ninformation: cancel\n");
}

TEST_F(QtFrontend, TheErrorAndRefusalBoxesHaveTheirIcons) {
    Write("s.vks", "@msgok \"x\"\n@goto nowhere\n");
    Driver d;
    d.closeWhenIdle = true;
    // During the box of the first line, 実行 is refused ("現在実行中です").
    d.onBox = [](Driver& self, QMessageBox*) {
        // The refusal opens a box too and calls this again. Without the count every refusal would
        // ask for another run and get another refusal.
        if (self.boxes == 1) PostShellMessage(MsgSysCommand, CmdRun);
    };
    EXPECT_EQ(d.Run("s.vks"), 1);
    EXPECT_NE(d.Transcript().find("exclamation: 現在実行中です\n"), std::string::npos) << d.Transcript();
    EXPECT_NE(d.Transcript().find("stop: ﾗﾍﾞﾙがありません(@goto) 行番号:2\n"), std::string::npos) << d.Transcript();
    EXPECT_TRUE(d.sawIcon[int(QMessageBox::Warning)]);
    EXPECT_TRUE(d.sawIcon[int(QMessageBox::Critical)]);
}

TEST_F(QtFrontend, TheMessageWindowStaysOverLaterDialogsAndGoesAtTheEnd) {
    Write("s.vks", "@msg \"お待ちください\"\n@msgok \"その間\"\n@msg \"次\"\n@msgok \"また\"\n@msgclose\n"
                   "@msgok \"閉じた\"\n@stop nomsg\n");
    Driver d;
    d.closeWhenIdle = true;
    std::vector<std::string> seen;
    std::vector<bool> overlaps;
    d.onBox = [&](Driver&, QMessageBox* box) {
        // Null at the third box, which comes after @msgclose. So seen gets three entries, the last
        // of them "(none)", while overlaps gets two.
        auto* w = qobject_cast<QDialog*>(qt::MessageWindow());
        // The box keeps clear of the message window, once a window manager
        // has framed and placed both.
        QTest::qWait(400);
        if (w != nullptr) overlaps.push_back(box->frameGeometry().intersects(w->frameGeometry()));
        seen.push_back(w != nullptr && w->isVisible() ? w->findChild<QLabel*>()->text().toStdString() : "(none)");
        // Esc does not remove it.
        if (w != nullptr) QTest::keyClick(w, Qt::Key_Escape);
    };
    EXPECT_EQ(d.Run("s.vks"), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"お待ちください", "次", "(none)"}));
    EXPECT_EQ(overlaps, (std::vector<bool>{false, false}));
}

TEST_F(QtFrontend, TheOpenFileDialogChoosesAndMovesTheCurrentDirectory) {
    // Write makes no folders, so this one has to be there before the file goes in.
    QDir().mkdir(QString::fromStdString(dir + "/sub"));
    Write("sub/data.txt", "x");
    Write("s.vks", "@fileselect @var1\n@var3 = @var0 + \" \" + @var1\n@msgok @var3\n@fileselect @var2\n@msgok @var0\n@stop nomsg\n");
    Driver d;
    d.answers = {dir + "/sub/data.txt", ":cancel"};
    d.closeWhenIdle = true;
    EXPECT_EQ(d.Run("s.vks"), 0);
    // @var0 and @var1 joined by a blank: the outcome "ok" and the full path that was chosen.
    EXPECT_NE(d.Transcript().find("information: ok " + dir + "/sub/data.txt\n"), std::string::npos)
        << d.Transcript();
    EXPECT_NE(d.Transcript().find("information: cancel\n"), std::string::npos) << d.Transcript();
    // Choosing the file moved the current directory of the process to its folder, and the
    // cancelled second dialog leaves it there.
    EXPECT_EQ(QDir::currentPath().toStdString(), dir + "/sub");
}

// ---- the menu, drops and run control -------------------------------------------

std::vector<std::string> MenuTexts(bool enabledOnly) {
    // Separators are left out, so the result in menu order can be compared with a plain list of
    // texts.
    std::vector<std::string> out;
    for (QAction* a : qt::CommandMenu()->actions())
        if (!a->isSeparator() && (!enabledOnly || a->isEnabled())) out.push_back(a->text().toStdString());
    return out;
}

// Looks at the menu twice: at 100 ms while the script waits for a file, and at 400 ms while the
// loop that the drop started is running. The loop has no end of its own, so the second look is
// sure to fall into a run.
TEST_F(QtFrontend, TheMenuHasTheFiveCommandsAndGreysThemByState) {
    // A drop-target script: idle until a file is dropped, then a loop.
    Write("loop.vks", "@waitscript\n@label a\n@goto a\n");
    std::string file = Write("f.txt", "");
    Driver d;
    std::vector<std::string> all, idle, during;
    d.at(100, [&](Driver& self) {
        // Opened as the user does: a right click on the small window.
        QWidget* w = qt::MainWindow();
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(w, &e);
        all = MenuTexts(false);
        idle = MenuTexts(true);
        self.Shot(qt::CommandMenu(), "menu-idle");
        qt::CommandMenu()->hide();
        vk::qtest::DropOn(qt::MainWindow(), {file});
    });
    d.at(400, [&](Driver& self) {
        QWidget* w = qt::MainWindow();
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(w, &e);
        during = MenuTexts(true);
        self.Shot(qt::CommandMenu(), "menu");
        qt::CommandMenu()->hide();
        PostShellMessage(MsgClose, 0);
    });
    // The close comes in the middle of the endless loop, and a run cut short gives status 1.
    EXPECT_EQ(d.Run("loop.vks"), 1);
    EXPECT_EQ(all, (std::vector<std::string>{"開いて実行(&O)", "再読込み後実行(&L)", "実行(&E)", "停止(&P)",
                                             "ﾊﾞｰｼﾞｮﾝ情報(&A)", "終了(&X)"}));
    EXPECT_EQ(idle, (std::vector<std::string>{"開いて実行(&O)", "再読込み後実行(&L)", "実行(&E)",
                                              "ﾊﾞｰｼﾞｮﾝ情報(&A)", "終了(&X)"}));
    EXPECT_EQ(during, (std::vector<std::string>{"停止(&P)", "終了(&X)"}));
}

TEST_F(QtFrontend, TheMenuCommandsReachTheShell) {
    Write("s.vks", "@msgok \"ran\"\n@stop nomsg\n");
    Driver d;
    // Finds the entry by the command number stored in the action's data, so it works in any
    // language and whatever the order of the menu.
    auto trigger = [](int id) {
        for (QAction* a : qt::CommandMenu()->actions())
            if (a->data().toInt() == id) a->trigger();
    };
    // The commands are 400 ms apart so that the box of one is answered before the next comes.
    d.at(400, [&](Driver&) { trigger(CmdRun); });
    d.at(800, [&](Driver&) { trigger(CmdStop); });          // not running: refused
    d.at(1200, [&](Driver&) { trigger(CmdReloadAndRun); });
    d.at(1600, [&](Driver&) { trigger(CmdAbout); });
    // Taken by position: 終了 has to stay the last entry of the menu.
    d.at(2000, [&](Driver&) { qt::CommandMenu()->actions().last()->trigger(); }); // 終了
    d.shots = true;
    EXPECT_EQ(d.Run("s.vks"), 0);
    EXPECT_TRUE(qt::Destroyed());
    std::string about = AboutText();
    // The driver writes a line break as a backslash and an n, so the expected text needs the same
    // form. The loop ends because each round takes out one real line break and puts none in.
    for (size_t at; (at = about.find('\n')) != std::string::npos;) about.replace(at, 1, "\\n");
    EXPECT_EQ(d.Transcript(), "information: ran\n"
                              "information: ran\n"
                              "exclamation: 実行中ではありません\n"
                              "information: ran\n"
                              "information: " + about + "\n");
    // The start with the script on the command line, 実行 and the reload make three; the refused 停止
    // does not count as a run.
    EXPECT_EQ(runTally.runs, 3u);
}

TEST_F(QtFrontend, OpenAndRunChoosesAScriptWithTheScriptFilter) {
    Write("other.vks", "@msgok \"other ran\"\n@stop nomsg\n");
    Driver d;
    d.answers = {dir + "/other"}; // the default extension completes the name
    d.closeWhenIdle = true;
    QStringList filters;
    // Called before the dialog is answered, while its filters can still be read; afterwards the
    // dialog may be gone.
    d.onDialog = [&](Driver&, QWidget* w) {
        if (auto* f = qobject_cast<QFileDialog*>(w)) filters = f->nameFilters();
    };
    // The empty command line loads no script, so the program sits idle at first. closeWhenIdle
    // does no harm here, as it waits until one run has been counted.
    d.at(100, [](Driver&) { PostShellMessage(MsgSysCommand, CmdOpenAndRun); });
    EXPECT_EQ(d.Run(""), 0);
    EXPECT_EQ(d.Transcript(), "fileselect:\n> " + dir + "/other\ninformation: other ran\n");
    EXPECT_EQ(filters, (QStringList{QStringLiteral("VKS Files (*.vks)"), QStringLiteral("All Files (*.*)")}));
}

TEST_F(QtFrontend, ADropRunsTheDropTargetScriptForEachFile) {
    Write("target.vks", "@waitscript \"落とし先\"\n@msgok @var0\n@stop nomsg\n");
    std::string a = Write("first file.txt", "1");
    std::string b = Write("二つ目.txt", "2");
    Driver d;
    std::string title;
    // The title is read before the first drop: the text of @waitscript is on the window while the
    // script is still waiting.
    d.at(200, [&](Driver&) {
        title = qt::MainWindow()->windowTitle().toStdString();
        vk::qtest::DropOn(qt::MainWindow(), {a});
    });
    // Two files in one drop. The transcript expects a single line from it, with b, the first of
    // the two.
    d.at(700, [&](Driver&) { vk::qtest::DropOn(qt::MainWindow(), {b, a}); });
    // A double-click on the window runs it with no file.
    d.at(1200, [&](Driver&) { QTest::mouseDClick(qt::MainWindow(), Qt::LeftButton); });
    // Closed by time and not with closeWhenIdle, which would end the program in the pause after
    // the first drop.
    d.at(1700, [&](Driver&) { PostShellMessage(MsgClose, 0); });
    EXPECT_EQ(d.Run("target.vks"), 0);
    EXPECT_EQ(title, "落とし先");
    EXPECT_EQ(d.Transcript(), "information: " + a + "\ninformation: " + b + "\ninformation: \n");
}

TEST_F(QtFrontend, StopEndsALoopWithinTenMilliseconds) {
    Write("loop.vks", "@label a\n@num1 = @num1 + 1\n@goto a\n");
    Driver d;
    long long asked = 0;
    d.at(300, [&](Driver& self) {
        // Read just before the command is given, so the measured span covers the shell's whole way
        // from the command to its box.
        asked = self.clock.nsecsElapsed();
        for (QAction* a : qt::CommandMenu()->actions())
            if (a->data().toInt() == CmdStop) a->trigger();
    });
    d.onBox = [&](Driver& self, QMessageBox*) {
        // The zero timer puts the close off until control is back in the event loop, when the
        // driver has already answered the box.
        if (self.boxes == 1) QTimer::singleShot(0, [] { PostShellMessage(MsgClose, 0); });
    };
    EXPECT_EQ(d.Run("loop.vks"), 1);
    EXPECT_EQ(d.Transcript(), "information: 実行を中断しました\n");
    // Also shows that a box appeared at all: without one boxShownAt is still -1, and the limit
    // below would pass for no reason.
    EXPECT_GT(d.boxShownAt, asked);
    EXPECT_LT(d.boxShownAt - asked, 10'000'000) << "ns from the command to the stop's box";
}

TEST_F(QtFrontend, SyncWaitsWithoutBurningTheCpuAndStopsAtOnce) {
    // Five seconds outlast the stop at 1200 ms, so the wait cannot come to its own end while it is
    // being measured.
    Write("job.sh", "#!/bin/sh\nsleep 5\n");
    // A file written through a stream is not executable, and the script starts this one by its
    // path.
    chmod((dir + "/job.sh").c_str(), 0755);
    Write("s.vks", "@sync ./job.sh\n@msgok \"after\"\n@stop nomsg\n");
    Driver d;
    double cpuBefore = 0, cpuAfter = 0;
    uint16_t waited = 0;
    long long asked = 0;
    d.at(200, [&](Driver&) { cpuBefore = CpuSeconds(); });
    d.at(1200, [&](Driver& self) {
        cpuAfter = CpuSeconds();
        // Read before the stop is posted; it shows that the second just measured was really spent
        // waiting for the job.
        waited = waitingForSync;
        asked = self.clock.nsecsElapsed();
        PostShellMessage(MsgSysCommand, CmdStop);
    });
    d.onBox = [&](Driver& self, QMessageBox*) {
        if (self.boxes == 1) QTimer::singleShot(0, [] { PostShellMessage(MsgClose, 0); });
    };
    EXPECT_EQ(d.Run("s.vks"), 1);
    EXPECT_EQ(waited, 1);
    // No "after" here: the stopped run does not go on to the line behind @sync.
    EXPECT_EQ(d.Transcript(), "information: 実行を中断しました\n");
    EXPECT_LT(cpuAfter - cpuBefore, 0.1) << "CPU seconds during one second of @sync";
    EXPECT_LT(d.boxShownAt - asked, 10'000'000) << "ns from the command to the stop's box";
}

TEST_F(QtFrontend, AnOpenBoxCostsNoCpu) {
    Write("s.vks", "@msgok \"待つ\"\n@stop nomsg\n");
    Driver d;
    d.closeWhenIdle = true;
    double before = 0;
    // Keeps the box open from the first reading to the second. The driver would otherwise click it
    // within a few milliseconds and there would be nothing to measure.
    d.manualBoxes = true;
    d.at(200, [&](Driver&) { before = CpuSeconds(); });
    // Starts below zero so that the check for 0 or more fails if the second action did not run.
    double used = -1;
    d.at(1200, [&](Driver& self) {
        used = CpuSeconds() - before;
        self.AnswerOpenDialog();
    });
    EXPECT_EQ(d.Run("s.vks"), 0);
    EXPECT_GE(used, 0);
    EXPECT_LT(used, 0.1) << "CPU seconds during one second of an open box";
}

TEST_F(QtFrontend, CloseDuringARunEndsTheRunAndTheProgram) {
    Write("loop.vks", "@label a\n@goto a\n");
    Driver d;
    d.at(300, [&](Driver&) { qt::CommandMenu()->actions().last()->trigger(); });
    EXPECT_EQ(d.Run("loop.vks"), 1);
    EXPECT_TRUE(qt::Destroyed());
    // Unlike the stop command, a close during a run shows no box about the interruption.
    EXPECT_EQ(d.Transcript(), "");
    EXPECT_EQ(workArea, nullptr);
}

// The close as the window manager sends it: WM_DELETE_WINDOW in a
// WM_PROTOCOLS client message to the window.
void SendDesktopClose(QWidget* w) {
    // There is a connection only on the X11 platform; elsewhere the interface is null, so the
    // caller has to ask for it first.
    xcb_connection_t* c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    auto atom = [c](const char* name) {
        // The 0 makes the server create the atom if it does not exist yet. The reply is allocated
        // by xcb and is the caller's to free.
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t a = r->atom;
        free(r);
        return a;
    };
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(w->winId());
    e.type = atom("WM_PROTOCOLS");
    // The first word names the protocol and the second is the time stamp; format 32 above tells
    // the server that the data are 32-bit words.
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server hands the event to the client that created the window,
    // which is this process, so Qt receives it like one from a window manager.
    xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    // xcb collects requests in a buffer, so without the flush the message could stay there unsent.
    xcb_flush(c);
}

// The window manager's word on what the user may do with a window: its
// _NET_WM_ALLOWED_ACTIONS. Empty without a window manager.
std::vector<std::string> AllowedActions(QWidget* w) {
    std::vector<std::string> actions;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return actions;
    xcb_connection_t* c = x11->connection();
    const char* name = "_NET_WM_ALLOWED_ACTIONS";
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    // The length is given in units of four bytes, so 64 asks for up to 64 atoms.
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w->winId()), a->atom, XCB_ATOM_ATOM, 0, 64), nullptr);
    free(a);
    if (p == nullptr) return actions;
    auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(p));
    // The value length is in bytes and an atom takes four of them: 12 bytes are three actions. The
    // atoms lie inside the reply, so it is freed after the loop.
    for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i) {
        xcb_get_atom_name_reply_t* n = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
        // The name in the reply has no terminating zero, so its length has to be passed along.
        actions.emplace_back(xcb_get_atom_name_name(n), size_t(xcb_get_atom_name_name_length(n)));
        free(n);
    }
    free(p);
    return actions;
}

// Under a window manager: the main window can be closed and minimized, not
// maximized, and is wide enough for its title.
TEST_F(QtFrontend, TheMainWindowIsNeverMaximized) {
    Write("s.vks", "@msgok \"look\"\n@stop nomsg\n");
    Driver d;
    d.closeWhenIdle = true;
    std::vector<std::string> actions;
    int titleWidth = 0, width = 0;
    // Measured while the box is open, because the main window no longer exists when Run returns.
    d.onBox = [&](Driver&, QMessageBox*) {
        QWidget* w = qt::MainWindow();
        actions = AllowedActions(w);
        titleWidth = w->fontMetrics().horizontalAdvance(w->windowTitle());
        width = w->width();
    };
    EXPECT_EQ(d.Run("s.vks"), 0);
    EXPECT_GT(width, titleWidth + 100);
    // The width is checked before this, so that part also counts on a display without a window
    // manager.
    if (actions.empty()) GTEST_SKIP() << "no window manager on this display";
    auto has = [&](const char* a) { return std::find(actions.begin(), actions.end(), a) != actions.end(); };
    EXPECT_TRUE(has("_NET_WM_ACTION_CLOSE"));
    EXPECT_TRUE(has("_NET_WM_ACTION_MINIMIZE"));
    EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_VERT"));
}

// A close while a box is open ends the run once the box is answered, and
// then the program: asked by the program itself, and from the desktop
// (the frame's close button, a taskbar), which Qt holds back from a
// window that a dialog blocks.
TEST_F(QtFrontend, CloseWhileABoxIsOpenDuringARun) {
    // Without X11 there is no window manager's message to send.
    bool haveX11 = qApp->nativeInterface<QNativeInterface::QX11Application>() != nullptr;
    for (bool fromDesktop : {false, true}) {
        // Leaves out the desktop's variant alone; the close by the program is tested on every
        // platform.
        if (fromDesktop && !haveX11) continue;
        SCOPED_TRACE(fromDesktop ? "from the desktop" : "by the program");
        // The second box is the marker: its text in the transcript would mean that the run went on
        // after the close.
        Write("s.vks", "@msgok \"open\"\n@msgok \"never\"\n@stop nomsg\n");
        Driver d;
        d.manualBoxes = true;
        bool stayed = false;
        d.at(300, [&](Driver&) {
            if (fromDesktop)
                SendDesktopClose(qt::MainWindow());
            else
                qt::MainWindow()->close();
        });
        // The close ends the run, but waits for the box the step has open.
        d.at(600, [&](Driver& self) {
            // 300 ms after the close the run is marked as ended (running is 0), but its loop has
            // not been left (inRunLoop is 1), because the step with the open box has not returned.
            stayed = !qt::Destroyed() && running == 0 && inRunLoop == 1;
            self.AnswerOpenDialog();
        });
        EXPECT_EQ(d.Run("s.vks"), 1);
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(qt::Destroyed());
        EXPECT_EQ(d.Transcript().find("never"), std::string::npos) << d.Transcript();
    }
}

// @hide takes the window away only where the icon stays to reach the program.
TEST_F(QtFrontend, HideLeavesAWayToTheProgram) {
    Write("s.vks", "@hide\n@msgok \"hidden\"\n@stop nomsg\n");
    Driver d;
    d.closeWhenIdle = true;
    bool visible = true, hasTray = false;
    d.onBox = [&](Driver&, QMessageBox*) {
        visible = qt::MainWindow()->isVisible();
        hasTray = qt::TrayIcon() != nullptr;
    };
    EXPECT_EQ(d.Run("s.vks"), 0);
    // Exactly one of the two must hold: with a tray icon the window is hidden, without one it
    // stays visible.
    EXPECT_EQ(visible, !hasTray);
}

// The message window keeps clear of the main window, and its close
// button (which window managers add) stops the run.
TEST_F(QtFrontend, TheMessageWindowLeavesTheMainWindowInSightAndItsCloseStops) {
    // The empty @loop keeps the run going without a dialog, so the message window stays up until
    // something stops it.
    Write("s.vks", "@msg \"long enough to be a wide window, and a second line of it\"\n"
                   "@loop\n@endloop\n@stop nomsg\n");
    Driver d;
    d.closeWhenIdle = true;
    bool clear = false, sawWindow = false;
    QTimer::singleShot(300, [&] {
        QWidget* w = qt::MessageWindow();
        // Leaves sawWindow false, so a window that did not appear shows up as a failed check and
        // not as a crash.
        if (w == nullptr) return;
        sawWindow = true;
        clear = !w->frameGeometry().intersects(qt::MainWindow()->frameGeometry());
        // Stands for the close button of the frame. It stops the run, hence status 1, and
        // closeWhenIdle then ends the program.
        w->close();
    });
    EXPECT_EQ(d.Run("s.vks"), 1);
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(clear);
    EXPECT_EQ(qt::MessageWindow(), nullptr);
}

TEST_F(QtFrontend, TheCommandLineTakesSlashSAndQuotedPaths) {
    Write("with blank.vks", "@msgok @var0\n@stop nomsg\n");
    Driver d;
    d.closeWhenIdle = true;
    // The quotes keep the blank in the path from ending it. What follows the closing quote,
    // without the blank between, reaches the script as @var0.
    EXPECT_EQ(d.Run("/S:\"" + dir + "/with blank.vks\" the argument"), 0);
    EXPECT_EQ(d.Transcript(), "information: the argument\n");
}

TEST_F(QtFrontend, AScriptThatDoesNotLoadEndsWithStatusTwo) {
    Driver d;
    // Neither closeWhenIdle nor a timed close is set: after the box is answered the program ends
    // by itself. Status 2 tells this case from an error during a run, which gives 1.
    EXPECT_EQ(d.Run("missing.vks"), 2);
    EXPECT_EQ(d.Transcript(), "stop: ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません\n");
}

TEST_F(QtFrontend, EnglishTexts) {
    language = Language::English;
    // @stop without nomsg closes with a box, which is where "Finished normally" comes from.
    Write("s.vks", "@menu\n@item \"a\" a\n@endmenu\n@label a\n@stop\n");
    Driver d;
    d.answers = {"1"};
    d.closeWhenIdle = true;
    std::vector<std::string> buttons;
    // Message boxes go to onBox and not here, so the list holds the buttons of the menu dialog
    // alone.
    d.onDialog = [&](Driver&, QWidget* w) {
        for (QPushButton* b : w->findChildren<QPushButton*>()) buttons.push_back(b->text().toStdString());
    };
    EXPECT_EQ(d.Run("s.vks"), 0);
    EXPECT_EQ(d.Transcript(), "menu: Menu\n  1. a\n> 1\ninformation: Finished normally\n");
    EXPECT_EQ(buttons, (std::vector<std::string>{"Run", "Close"}));
    EXPECT_EQ(qt::CommandMenu(), nullptr); // the menu went with the window
}

// ---- the notification-area icon ----------------------------------------------------

// Run where a notification area is there (a tray host on the display);
// VELKOR_EXPECT_TRAY=1 makes its absence a failure instead of a skip.
// A right click on the icon, a real one through the X server, opens the
// menu while a box is open, so that 停止 and 終了 stay in reach.
TEST_F(QtFrontend, TheTrayMenuOpensWhileABoxIsOpen) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (getenv("VELKOR_EXPECT_TRAY") != nullptr) FAIL() << "no notification area on this display";
        GTEST_SKIP() << "no notification area on this display";
    }
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool to click with";
    Write("s.vks", "@msgok \"open\"\n@stop nomsg\n");
    Driver d;
    d.manualBoxes = true;
    d.closeWhenIdle = true;
    bool opened = false;
    d.at(300, [&](Driver&) {
        // The icon's place in screen coordinates, which is where xdotool moves the pointer; button
        // 3 is the right one.
        QPoint c = qt::TrayIcon()->geometry().center();
        std::string click = "xdotool mousemove " + std::to_string(c.x()) + " " + std::to_string(c.y()) + " click 3";
        // A failed ASSERT leaves this callback and not the test; the program goes on to the action
        // at 900 ms, which answers the box.
        ASSERT_EQ(std::system(click.c_str()), 0);
    });
    d.at(900, [&](Driver& self) {
        opened = qt::CommandMenu()->isVisible();
        qt::CommandMenu()->close();
        self.AnswerOpenDialog();
    });
    EXPECT_EQ(d.Run("s.vks"), 0);
    EXPECT_TRUE(opened);
}

TEST_F(QtFrontend, TheTrayIconCarriesTheMenuAndTheState) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (getenv("VELKOR_EXPECT_TRAY") != nullptr) FAIL() << "no notification area on this display";
        GTEST_SKIP() << "no notification area on this display";
    }
    Write("target.vks", "@waitscript \"落とし先\"\n@msgok \"ran\"\n@stop nomsg\n");
    Driver d;
    bool visible = false, sameMenu = false;
    std::string tipIdle, tipRunning;
    d.at(300, [&](Driver& self) {
        QSystemTrayIcon* tray = qt::TrayIcon();
        ASSERT_NE(tray, nullptr);
        visible = tray->isVisible();
        sameMenu = tray->contextMenu() == qt::CommandMenu();
        tipIdle = tray->toolTip().toStdString();
        QRect where = tray->geometry();
        QScreen* screen = QGuiApplication::primaryScreen();
        // Grabs the top of the screen over its full width, down to 8 pixels below the icon and at
        // least 40 high: an icon that ends at 23 gives 40, one that ends at 60 gives 68.
        QPixmap area = screen->grabWindow(0, 0, 0, screen->geometry().width(), std::max(where.bottom() + 8, 40));
        area.save(QStringLiteral(VELKOR_SOURCE_DIR "/artifacts/qt/tray.png"));
        self.shotNames.insert("tray");
        // A double-click on the icon runs the loaded script, as on the small window.
        Q_EMIT tray->activated(QSystemTrayIcon::DoubleClick);
    });
    d.onBox = [&](Driver&, QMessageBox*) {
        // Lets pending events run first, so that a change of the tip still in the queue is in
        // place when it is read.
        QCoreApplication::processEvents();
        tipRunning = qt::TrayIcon()->toolTip().toStdString();
        QTimer::singleShot(100, [] { PostShellMessage(MsgClose, 0); });
    };
    EXPECT_EQ(d.Run("target.vks"), 0);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(sameMenu);
    // The first line is the text of @waitscript; the second has the file name and the state, 待機中
    // while waiting and 実行中 during a run.
    EXPECT_EQ(tipIdle, "落とし先\ntarget.vks: 待機中");
    EXPECT_EQ(tipRunning, "落とし先\ntarget.vks: 実行中");
    EXPECT_EQ(d.Transcript(), "information: ran\n");
}

// ---- the script cases, through the desktop front end ------------------------------

// What a case of tests/scripts states about itself: its exit status, the
// answers of its dialogs and the transcript expected.
struct ScriptCase {
    // Stays -1 when the file cannot be opened or states no status, and the test refuses a case
    // with a negative one.
    int status = -1;
    std::vector<std::string> answers;
    std::string expected;
};

// Reads lines of the form "@rem key: text" with the keys status, expect and answer, and passes
// over the rest. A + after the key means that the next line of that key goes on with the same
// text: "expect+: ab" and then "expect: c" give "abc" and one line break.
ScriptCase ReadCase(const std::string& path) {
    ScriptCase c;
    std::ifstream in(path, std::ios::binary);
    std::string answer;
    bool answerGoesOn = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("@rem ", 0) != 0) continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The key starts at 5, behind "@rem ". In "@rem status: 1" the colon is at 11, so the key
        // is the six characters "status" and the text starts at 13.
        std::string key = line.substr(5, colon - 5);
        bool goesOn = !key.empty() && key.back() == '+';
        if (goesOn) key.pop_back();
        // A line may end at its colon. Its text is then empty, and substr is not called with a
        // start beyond the end, which would throw.
        std::string text = line.size() > colon + 1 ? line.substr(colon + 2) : "";
        if (key == "status") c.status = atoi(text.c_str());
        if (key == "expect") c.expected += text + (goesOn ? "" : "\n");
        if (key == "answer") {
            answer += text;
            if (!goesOn) {
                c.answers.push_back(answer);
                answer.clear();
            }
            answerGoesOn = goesOn;
        }
    }
    // A file whose last answer line still has its + gets that answer as well.
    if (answerGoesOn) c.answers.push_back(answer);
    return c;
}

class ScriptCases : public QtFrontend, public ::testing::WithParamInterface<const char*> {};

// Each case's transcript and exit status as velkor-cli gives them, the
// driver answering the dialogs from the case's answers.
TEST_P(ScriptCases, GiveTheTerminalsTranscript) {
    std::string name = GetParam();
    std::string source = std::string(VELKOR_SOURCE_DIR) + "/tests/scripts/" + name + ".vks";
    ScriptCase c = ReadCase(source);
    ASSERT_GE(c.status, 0) << source;
    // "dialogs/input" becomes "input.vks". A name without a slash is kept whole, since npos + 1 is
    // 0.
    std::string file = name.substr(name.find('/') + 1) + ".vks";
    std::ifstream in(source, std::ios::binary);
    // Copied byte for byte, because cases such as utf8_bom and nul_bytes depend on the exact
    // content. The inner parentheses keep this from being read as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Write(file, bytes);
    Driver d;
    d.answers = c.answers;
    d.closeWhenIdle = true;
    d.titles = true;
    EXPECT_EQ(d.Run(file), c.status);
    EXPECT_EQ(d.Transcript(), c.expected);
}

// The cases that run from their own file alone, with no standard input,
// signal, @msg window or @hide: dialogs, menus, the language, encodings,
// errors, titles.
INSTANTIATE_TEST_SUITE_P(
    Representative, ScriptCases,
    ::testing::Values("dialogs/input", "dialogs/msgyesno", "encoding/ascii_is_utf8", "encoding/utf8", "encoding/utf8_bom",
                      "encoding/utf8_cut", "encoding/utf8_long_line", "encoding/utf8_measure", "interp/blocks",
                      "interp/subroutines", "interp/text_and_numbers", "language/division_by_zero",
                      "language/end_of_script", "language/hello", "language/load_error", "language/loops",
                      "language/runtime_error", "language/stop_nomsg", "language/stop_quit", "menu/choose",
                      "menu/foreign_line", "menu/missing_label", "menu/no_endmenu", "menu/too_many_items",
                      "menu/twenty_items", "profiles/read_write_erase", "robust/deep_nesting",
                      "robust/endless_gosub", "robust/nul_bytes"),
    [](const ::testing::TestParamInfo<const char*>& param) {
        // Test names may hold letters, digits and underscores, so "menu/choose" is listed as
        // "menu_choose".
        std::string n = param.param;
        for (char& ch : n)
            if (ch == '/') ch = '_';
        return n;
    });

// ---- screenshots ---------------------------------------------------------------

TEST_F(QtFrontend, ScreenshotsOfEveryDialog) {
    QDir().mkdir(QString::fromStdString(dir + "/sub"));
    Write("s.vks",
          "@msg \"処理中です。しばらくお待ちください。\"\n"
          "@msgok \"情報: 日本語の表示を確かめます\"\n"
          "@msgclose\n"
          "@msgyesno \"続けますか?\"\n"
          "@input \"お名前を入力してください。\" @var1\n"
          "@menu \"メニューの題\"\n@item \"一つ目の項目\" a\n@item \"二つ目の項目\" a\n@endmenu\n@label a\n"
          "@fileselect @var1\n"
          "@goto nowhere\n");
    Driver d;
    // For the question, the input, the menu and the file dialog, in the order the script opens
    // them.
    d.answers = {"yes", "山田太郎", "1", ":cancel"};
    d.shots = true;
    d.closeWhenIdle = true;
    // boxes counts message boxes and not the other dialogs: 1 is the information box, 2 the
    // question and 3 the error about the missing label.
    d.onBox = [&](Driver& self, QMessageBox*) {
        // At the first box, whenever it comes: a fixed time may be after the run.
        if (self.boxes == 1) self.Shot(qt::MainWindow(), "window");
        if (self.boxes == 1 && qt::MessageWindow() != nullptr) self.Shot(qt::MessageWindow(), "message");
        if (self.boxes == 3) PostShellMessage(MsgSysCommand, CmdAbout);
    };
    // The @goto at the end of the script fails on purpose, to bring up the box with the stop icon;
    // that makes the status 1.
    EXPECT_EQ(d.Run("s.vks"), 1);
    for (const char* name : {"window", "message", "box-information", "box-question", "input", "menu-dialog",
                             "file", "box-critical"})
        EXPECT_TRUE(d.shotNames.count(name)) << name;
}

} // namespace

int main(int argc, char** argv) {
    // One application serves all tests, since Qt allows a single instance and widgets need it. It
    // also takes Qt's own options out of the arguments before GoogleTest reads them.
    QApplication app(argc, argv);
    // Each test closes its main window. With this left on, the last window to go would ask the
    // shared application to quit while more tests are to come.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
