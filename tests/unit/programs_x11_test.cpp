// @winclose, @winactive and @getactive against a real X server (Xvfb on a
// free display) and a test window made with xcb; and without any display.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/encoding.h"
#include "interp/handlers.h"
#include "support/files_fixture.h"

namespace vk::test {
namespace {

// Looks at three fixed paths only, while StartServer lets execlp search PATH. An Xvfb installed
// elsewhere therefore skips the tests rather than running them.
bool XvfbInstalled() {
    for (const char* dir : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb", "/bin/Xvfb"}) {
        if (access(dir, X_OK) == 0) return true;
    }
    return false;
}

// Gives each test its own X server and connection. The order is StartServer, which sets DISPLAY,
// then Connect, which reads it, then MakeWindow and SetWindows, which need the connection and its
// atoms. The handlers run in this same process, so the changed DISPLAY reaches them too, and
// TearDown has to put it back.
class WindowTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        const char* display = getenv("DISPLAY");
        // Copied at once, because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        savedDisplay = display ? display : "";
        hadDisplay = display != nullptr;
    }
    void TearDown() override {
        if (conn) xcb_disconnect(conn);
        // Only a real child may be signalled: kill with 0 would hit the test's own process group,
        // and with -1, the result of a failed fork, every process it may signal.
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        // A DISPLAY that was set but empty is restored as empty, not removed; hadDisplay keeps the
        // two cases apart.
        if (hadDisplay) setenv("DISPLAY", savedDisplay.c_str(), 1);
        else unsetenv("DISPLAY");
        FilesTest::TearDown();
    }

    // Starts Xvfb, which picks a free display and names it on a pipe.
    bool StartServer() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        server = fork();
        if (server == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            // The write end has no close-on-exec flag, so it stays open across execlp under the
            // same number, which Xvfb gets as text.
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "640x480x24", static_cast<char*>(nullptr));
            // Reached only when execlp fails. _exit skips the exit handlers and buffered output
            // copied from the test process.
            _exit(127);
        }
        // With the parent's copy closed, the child holds the only write end. If Xvfb dies early,
        // read then reports end of file at once instead of leaving poll to run out its 10 s.
        close(fds[1]);
        std::string number;
        // The number is read bytewise up to the newline, each byte having its own 10 s limit:
        // "99\n" gives "99" and a DISPLAY of ":99".
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    // Creates the atom if the server lacks it (only_if_exists is 0). Waits for the reply, which
    // the caller of xcb must free; without a reply the result is XCB_ATOM_NONE.
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            conn, xcb_intern_atom(conn, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return atom;
    }

    void Connect() {
        conn = xcb_connect(nullptr, nullptr);
        // xcb_connect reports failure through this check, not through a null pointer.
        ASSERT_FALSE(xcb_connection_has_error(conn));
        root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        wmProtocols = Atom("WM_PROTOCOLS");
        wmDelete = Atom("WM_DELETE_WINDOW");
    }
    // The server handles one connection's requests in order, so once this reply is back, all
    // earlier requests have taken effect and other connections can see them.
    void Sync() { free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }

    // A top-level window with WM_CLASS and WM_NAME that takes part in
    // WM_DELETE_WINDOW; mapped and given the input focus when asked.
    xcb_window_t MakeWindow(const char* instanceAndClass, size_t classLength, const char* title,
                            bool mapped) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        xcb_window_t w = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // WM_CLASS is two NUL-terminated strings in a row, so the length must be given; strlen
        // would stop after the instance part.
        xcb_icccm_set_wm_class(conn, w, uint32_t(classLength), instanceAndClass);
        xcb_icccm_set_wm_name(conn, w, XCB_ATOM_STRING, 8, uint32_t(strlen(title)), title);
        xcb_icccm_set_wm_protocols(conn, w, wmProtocols, 1, &wmDelete);
        if (mapped) {
            xcb_map_window(conn, w);
            // Must follow the mapping: the server refuses the focus to a window that is not
            // viewable.
            xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        }
        Sync();
        return w;
    }
    void SetWindows(xcb_window_t w, const char* property, const xcb_window_t* windows, uint32_t n) {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, Atom(property), XCB_ATOM_WINDOW, 32, n,
                            windows);
    }

    // The first client message of the type that reaches us (within 5 s).
    bool Received(xcb_atom_t type, xcb_window_t window, uint32_t data0) {
        pollfd p{xcb_get_file_descriptor(conn), POLLIN, 0};
        for (int tries = 0; tries < 50; ++tries) {
            // Empties xcb's own queue before polling the socket, since an event may already have
            // been read in while waiting for a reply, as in Atom. Events that do not match are
            // dropped, so messages must be awaited in the order they were sent.
            while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
                // The mask removes the top bit, which the server sets on events that come from
                // SendEvent.
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                bool found = (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->type == type &&
                             m->window == window && m->data.data32[0] == data0;
                free(e);
                if (found) return true;
            }
            poll(&p, 1, 100);
        }
        return false;
    }

    // Clears @var0 first, so that the returned result must come from this call. A null title is
    // passed as -1, an empty one as a text. Finding no window must still give StepNext.
    std::string Act(int16_t (*exec)(const ScriptRecord&), const char* className, const char* title) {
        SetVar(0, "");
        EXPECT_EQ(exec(Record(Text(className), title ? Text(title) : int16_t(-1))), StepNext);
        return Var(0);
    }

    std::string savedDisplay;
    bool hadDisplay = false;
    pid_t server = 0;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t wmProtocols = 0, wmDelete = 0;
};

TEST_F(WindowTest, WithoutDisplayNothingIsFound) {
    unsetenv("DISPLAY");
    EXPECT_EQ(Act(ExecWinClose, "any", nullptr), "false");
    EXPECT_EQ(Act(ExecWinActive, "", "title"), "false");
    // A failed @getactive must leave its target variable alone and report only through @var0.
    SetVar(3, "kept");
    EXPECT_EQ(ExecGetActive(Record(3)), StepNext);
    EXPECT_EQ(Var(0), "false");
    EXPECT_EQ(Var(3), "kept");
}

TEST_F(WindowTest, FindsClosesActivatesAndReadsTheTitleOfARealWindow) {
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(StartServer());
    Connect();
    // sizeof counts both NULs: 10 + 1 + 10 + 1 = 22 bytes.
    const char wmClass[] = "velkortest\0VelkorTest";
    xcb_window_t window = MakeWindow(wmClass, sizeof wmClass, "Velkor Test Window", true);

    struct Case {
        const char* className;
        const char* title;
        const char* expected;
    } cases[] = {
        {"nosuchclass", nullptr, "false"},
        {"VELKORTEST", nullptr, "true"},       // the instance part, any case
        {"velkortest", "velkor test window", "true"},
        {"", "Velkor Test Window", "true"},   // by title alone
        {"", "Other Title", "false"},
        {"velkortest", "Other Title", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.className << " / " << (c.title ? c.title : "-"));
        EXPECT_EQ(Act(ExecWinActive, c.className, c.title), c.expected);
    }

    SetVar(5, "");
    EXPECT_EQ(ExecGetActive(Record(5)), StepNext);
    EXPECT_EQ(Var(0), "true");
    EXPECT_EQ(Var(5), "Velkor Test Window");
    EXPECT_EQ(ExecGetActive(Record(0)), StepNext);
    EXPECT_EQ(Var(0), "true") << "the title read into @var0 gives way to the result";

    // The empty title sets no condition: the next call succeeds although the window has a title.
    EXPECT_EQ(Act(ExecWinClose, "nosuchclass", ""), "false");
    EXPECT_EQ(Act(ExecWinClose, "VelkorTest", ""), "true");
    EXPECT_TRUE(Received(wmProtocols, window, wmDelete));
}

// With a window manager's lists on the root, those are what counts: the
// client list (which holds windows that are not mapped) and the active
// window; activation is asked of the window manager (here: us).
TEST_F(WindowTest, FollowsTheWindowManagersLists) {
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(StartServer());
    Connect();
    const char focusedClass[] = "focused\0Focused";
    const char listedClass[] = "listed\0Listed";
    // A decoy: mapped and focused, but left out of the client list below.
    MakeWindow(focusedClass, sizeof focusedClass, "Focused", true);
    xcb_window_t listed = MakeWindow(listedClass, sizeof listedClass, "legacy name", false);
    // 9 + 8 + 300 = 317 bytes in UTF-8. In CP932 the first three characters take 6 bytes, so the
    // cut at 254 leaves 240 of the x.
    std::string longTitle = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e Window " + std::string(300, 'x');
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, listed, Atom("_NET_WM_NAME"),
                        Atom("UTF8_STRING"), 8, uint32_t(longTitle.size()), longTitle.data());
    xcb_window_t check = MakeWindow("wm\0Wm", 6, "wm", false);
    // By the EWMH convention a running window manager is recognised by a root property naming a
    // window that carries the same property, naming itself.
    SetWindows(root, "_NET_SUPPORTING_WM_CHECK", &check, 1);
    SetWindows(check, "_NET_SUPPORTING_WM_CHECK", &check, 1);
    SetWindows(root, "_NET_CLIENT_LIST", &listed, 1);
    SetWindows(root, "_NET_ACTIVE_WINDOW", &listed, 1);
    // Requests to a window manager are sent to the root with these event masks, so selecting them
    // brings the activation message to this connection.
    const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &redirect);
    Sync();

    // The active window's UTF-8 title, in the script's encoding, cut to 254 bytes.
    scriptEncoding = ScriptEncoding::Cp932;
    EXPECT_EQ(ExecGetActive(Record(5)), StepNext);
    // Set back before the later Act calls, which would otherwise run under CP932 too.
    scriptEncoding = ScriptEncoding::Utf8;
    EXPECT_EQ(Var(0), "true");
    EXPECT_EQ(Var(5), ("\x93\xfa\x96\x7b\x8c\xea Window " + std::string(300, 'x')).substr(0, 254));

    EXPECT_EQ(Act(ExecWinActive, "focused", nullptr), "false") << "not in the client list";
    EXPECT_EQ(Act(ExecWinActive, "LISTED", nullptr), "true");
    // The 1 is EWMH's source indication for a normal application. Awaited before @winclose runs,
    // so the close message cannot be dropped here.
    EXPECT_TRUE(Received(Atom("_NET_ACTIVE_WINDOW"), listed, 1));
    EXPECT_EQ(Act(ExecWinClose, "listed", nullptr), "true");
    EXPECT_TRUE(Received(wmProtocols, listed, wmDelete));
}

// Titles set only as WM_NAME, as older X programs set them, are read by
// their type; one that does not convert exactly matches nothing and is
// read as no title, and _NET_WM_NAME goes before WM_NAME.
TEST_F(WindowTest, TitlesAreConvertedByTheirType) {
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(StartServer());
    Connect();
    const std::string memo = "\xe3\x83\xa1\xe3\x83\xa2\xe5\xb8\xb3";  // メモ帳
    struct Case {
        const char* name;
        const char* type;
        std::string bytes;
        const char* title;  // UTF-8, null: no title that converts
    } cases[] = {
        {"STRING is Latin-1", "STRING", "Caf\xe9 \xbd", "Caf\xc3\xa9 \xc2\xbd"},
        {"STRING with a control character", "STRING", "a\x01" "b", nullptr},
        {"UTF8_STRING", "UTF8_STRING", memo, "\xe3\x83\xa1\xe3\x83\xa2\xe5\xb8\xb3"},
        {"UTF8_STRING that is no UTF-8", "UTF8_STRING", "a\xff", nullptr},
        {"COMPOUND_TEXT, JIS X 0208 in GL", "COMPOUND_TEXT", "\x1b$(B%a%bD\"\x1b(B - a",
         "\xe3\x83\xa1\xe3\x83\xa2\xe5\xb8\xb3 - a"},
        {"COMPOUND_TEXT, JIS X 0208 in GR", "COMPOUND_TEXT", "x \x1b$)B\xa5\xe1\xa5\xe2\xc4\xa2",
         "x \xe3\x83\xa1\xe3\x83\xa2\xe5\xb8\xb3"},
        {"COMPOUND_TEXT, Latin-1 in GR from the start", "COMPOUND_TEXT", "Caf\xe9", "Caf\xc3\xa9"},
        {"COMPOUND_TEXT, half-width katakana", "COMPOUND_TEXT", "\x1b)I\xb6\xc5", "\xef\xbd\xb6\xef\xbe\x85"},
        {"COMPOUND_TEXT, a UTF-8 segment", "COMPOUND_TEXT", "a\x1b%G\xed\x95\x9c\x1b%@b",
         "a\xed\x95\x9c" "b"},
        {"COMPOUND_TEXT, a set not read (KS C 5601)", "COMPOUND_TEXT", "\x1b$)C\xb0\xa1", nullptr},
        {"COMPOUND_TEXT, half a character", "COMPOUND_TEXT", "\x1b$(B%", nullptr},
        {"a type not read", "C_STRING", "plain", nullptr},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string wmClass = "case" + std::to_string(++number);
        wmClass += '\0';
        wmClass += wmClass;
        xcb_window_t w = MakeWindow(wmClass.data(), wmClass.size(), "", true);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, Atom(c.type), 8,
                            uint32_t(c.bytes.size()), c.bytes.data());
        Sync();
        SetVar(5, "kept");
        EXPECT_EQ(ExecGetActive(Record(5)), StepNext);
        EXPECT_EQ(Var(0), c.title ? "true" : "false");
        EXPECT_EQ(Var(5), c.title ? c.title : "kept");
        // By its title: found when it converts, and never by the raw bytes.
        if (c.title) {
            EXPECT_EQ(Act(ExecWinActive, "", c.title), "true");
        }
        if (!c.title || c.bytes != c.title) {
            EXPECT_EQ(Act(ExecWinActive, "", c.bytes.c_str()), "false");
        }
        xcb_destroy_window(conn, w);
        Sync();
    }

    // _NET_WM_NAME first, whatever WM_NAME holds; one that is no UTF-8 is no title.
    const char wmClass[] = "both\0Both";
    xcb_window_t w = MakeWindow(wmClass, sizeof wmClass, "legacy", true);
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                        uint32_t(memo.size()), memo.data());
    Sync();
    EXPECT_EQ(Act(ExecWinActive, "", memo.c_str()), "true");
    EXPECT_EQ(Act(ExecWinActive, "", "legacy"), "false");
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8, 2,
                        "a\xff");
    Sync();
    EXPECT_EQ(ExecGetActive(Record(5)), StepNext);
    EXPECT_EQ(Var(0), "false");
}

} // namespace
} // namespace vk::test
