// Other windows of the desktop on X11, through xcb with EWMH and ICCCM.
//
// The windows searched are those of the EWMH client list, or the mapped
// top-level windows of the root where no window manager publishes one. A
// window's class name matches either part of its WM_CLASS, its title is
// _NET_WM_NAME (else WM_NAME, converted by its type: STRING is Latin-1,
// UTF8_STRING, and COMPOUND_TEXT in the sets that its owners use in
// practice); both compare without regard to ASCII case. A title that does
// not convert exactly is no title: it matches nothing, and @getactive
// reads none.
// The connection is made on first use and kept; it is made again only when
// DISPLAY changes or the server went away (a server that refused us is not
// asked again). Without a display every call
// reports that nothing was found.
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "platform/encoding.h"
#include "platform/programs.h"

namespace vk::platform {

namespace {

struct X11 {
    xcb_connection_t* conn;
    xcb_ewmh_connection_t ewmh;
    int screen;
    xcb_window_t root;
    xcb_atom_t wmProtocols;
    xcb_atom_t wmDeleteWindow;
    xcb_atom_t compoundText;
    char* display; // the DISPLAY the connection was made (or tried) for, malloc'd
    bool tried;
};
// Plain zeros until the first use: a member with a constructor would make
// it a static initialiser that writes its page at every start.
X11 x11;

void Disconnect() {
    if (x11.conn == nullptr) return;
    xcb_ewmh_connection_wipe(&x11.ewmh);
    xcb_disconnect(x11.conn);
    x11.conn = nullptr;
}

xcb_atom_t InternAtom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        x11.conn, xcb_intern_atom(x11.conn, 0, uint16_t(strlen(name)), name), nullptr);
    xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atom;
}

bool Connect() {
    const char* display = getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        Disconnect();
        x11.tried = false;
        return false;
    }
    if (x11.tried && x11.display != nullptr && strcmp(x11.display, display) == 0) {
        if (x11.conn == nullptr) return false; // this display refused us already
        // One round trip tells a live server from one that went away.
        free(xcb_get_input_focus_reply(x11.conn, xcb_get_input_focus(x11.conn), nullptr));
        if (!xcb_connection_has_error(x11.conn)) return true;
    }
    Disconnect();
    x11.tried = true;
    free(x11.display);
    x11.display = strdup(display);
    int screen = 0;
    xcb_connection_t* conn = xcb_connect(display, &screen);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return false;
    }
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn, &x11.ewmh);
    if (!xcb_ewmh_init_atoms_replies(&x11.ewmh, cookies, nullptr)) {
        xcb_disconnect(conn);
        return false;
    }
    x11.conn = conn;
    x11.screen = screen;
    x11.root = x11.ewmh.screens[screen]->root;
    x11.wmProtocols = InternAtom("WM_PROTOCOLS");
    x11.wmDeleteWindow = InternAtom("WM_DELETE_WINDOW");
    x11.compoundText = InternAtom("COMPOUND_TEXT");
    return true;
}

// Waits until the server has handled every request sent, then drops the
// events and errors that came back (we ask for none and read none).
void Sync() {
    free(xcb_get_input_focus_reply(x11.conn, xcb_get_input_focus(x11.conn), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(x11.conn)) free(e);
}

bool SameText(const char* a, size_t n, const char* b) {
    if (strlen(b) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

void AppendUtf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool ValidUtf8(const char* text, size_t n) { return IsValidUtf8(reinterpret_cast<const uint8_t*>(text), n); }

// STRING: Latin-1, with tab and line feed the only control characters.
bool FromLatin1(const char* text, size_t n, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c < 0xA0)) return false;
        AppendUtf8(c, out);
    }
    return true;
}

// COMPOUND_TEXT: ISO 2022 with ASCII in GL and the right half of Latin-1
// in GR at the start, and the designations that X programs write for
// Japanese (JIS X 0208 and 0212, in GL or GR; JIS X 0201 Roman and
// katakana), Latin-1, and UTF-8 segments. The JIS characters are
// converted through EUC-JP, which holds the same sets. Any other set, an
// extended segment, or a byte that the sets in use do not hold makes the
// whole text fail.
class CompoundText {
public:
    CompoundText() : euc_(iconv_open("UTF-8", "EUC-JP")) {}
    ~CompoundText() {
        if (euc_ != iconv_t(-1)) iconv_close(euc_);
    }
    CompoundText(const CompoundText&) = delete;
    CompoundText& operator=(const CompoundText&) = delete;

    bool Decode(const char* text, size_t n, std::string& out) {
        if (euc_ == iconv_t(-1)) return false;
        Set gl = Set::Ascii, gr = Set::Latin1;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
        const uint8_t* end = p + n;
        while (p < end) {
            uint8_t c = *p;
            if (c == 0x1B) {
                if (!Designate(p, end, gl, gr, out)) return false;
            } else if (c == 0x9B) {
                // Only the direction sequences: CSI 1 ], CSI 2 ], CSI ].
                ++p;
                if (p < end && (*p == '1' || *p == '2')) ++p;
                if (p == end || *p != ']') return false;
                ++p;
            } else if (c == '\t' || c == '\n' || c == ' ') {
                out += char(c);
                ++p;
            } else if (c > 0x20 && c < 0x7F) {
                if (!Character(gl, p, end, 0x00, out)) return false;
            } else if (c >= 0xA0) {
                if (!Character(gr, p, end, 0x80, out)) return false;
            } else {
                return false;
            }
        }
        return true;
    }

private:
    enum class Set { Ascii, JisRoman, Latin1, Kana, Jis0208, Jis0212, Utf8, None };

    // Reads the escape sequence at p into the set it designates.
    bool Designate(const uint8_t*& p, const uint8_t* end, Set& gl, Set& gr, std::string& out) {
        struct Designation {
            const char* sequence;
            bool right;  // G1 (GR) rather than G0 (GL)
            Set set;
        };
        static const Designation designations[] = {
            {"\x1b(B", false, Set::Ascii},    {"\x1b(J", false, Set::JisRoman},
            {"\x1b(I", false, Set::Kana},     {"\x1b)I", true, Set::Kana},
            {"\x1b-A", true, Set::Latin1},    {"\x1b$(B", false, Set::Jis0208},
            {"\x1b$B", false, Set::Jis0208},  {"\x1b$(@", false, Set::Jis0208},
            {"\x1b$@", false, Set::Jis0208},  {"\x1b$)B", true, Set::Jis0208},
            {"\x1b$)@", true, Set::Jis0208},  {"\x1b$(D", false, Set::Jis0212},
            {"\x1b$)D", true, Set::Jis0212},
        };
        size_t left = size_t(end - p);
        // A UTF-8 segment runs to ESC % @.
        if (left >= 3 && memcmp(p, "\x1b%G", 3) == 0) {
            const uint8_t* start = p + 3;
            const uint8_t* stop = start;
            while (stop < end && !(end - stop >= 3 && memcmp(stop, "\x1b%@", 3) == 0)) ++stop;
            if (stop == end) return false;
            const char* utf8 = reinterpret_cast<const char*>(start);
            if (!ValidUtf8(utf8, size_t(stop - start))) return false;
            out.append(utf8, size_t(stop - start));
            p = stop + 3;
            return true;
        }
        for (const Designation& d : designations) {
            size_t length = strlen(d.sequence);
            if (left >= length && memcmp(p, d.sequence, length) == 0) {
                (d.right ? gr : gl) = d.set;
                p += length;
                return true;
            }
        }
        return false;
    }

    // One character of the set at p: its bytes, with the high bit added for
    // GR (high is 0x80) or not (GL, 0x00).
    bool Character(Set set, const uint8_t*& p, const uint8_t* end, uint8_t high, std::string& out) {
        uint8_t c = uint8_t(*p & 0x7F);
        switch (set) {
        case Set::Ascii:
            if (high) return false;
            out += char(c);
            ++p;
            return true;
        case Set::JisRoman:
            if (high) return false;
            AppendUtf8(c == 0x5C ? 0xA5u : c == 0x7E ? 0x203Eu : c, out);
            ++p;
            return true;
        case Set::Latin1:
            if (!high) return false;
            AppendUtf8(*p, out);
            ++p;
            return true;
        case Set::Kana: {
            if (c < 0x21 || c > 0x5F) return false;
            uint8_t euc[2] = {0x8E, uint8_t(c | 0x80)};
            ++p;
            return FromEuc(euc, 2, out);
        }
        case Set::Jis0208:
        case Set::Jis0212: {
            if (c < 0x21 || c > 0x7E || end - p < 2 || (p[1] & 0x80) != high || (p[1] & 0x7F) < 0x21 ||
                (p[1] & 0x7F) > 0x7E)
                return false;
            uint8_t euc[3] = {0x8F, uint8_t(p[0] | 0x80), uint8_t(p[1] | 0x80)};
            p += 2;
            return set == Set::Jis0212 ? FromEuc(euc, 3, out) : FromEuc(euc + 1, 2, out);
        }
        case Set::Utf8:
        case Set::None: return false;
        }
        return false;
    }

    bool FromEuc(const uint8_t* bytes, size_t n, std::string& out) {
        char in[3], converted[8];
        memcpy(in, bytes, n);
        char* from = in;
        char* to = converted;
        size_t inLeft = n, outLeft = sizeof converted;
        iconv(euc_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(euc_, &from, &inLeft, &to, &outLeft) == size_t(-1) || inLeft != 0) return false;
        out.append(converted, sizeof converted - outLeft);
        return true;
    }

    iconv_t euc_;
};

enum class Title { None, Exact, NotConverted };

// The window's title in UTF-8: _NET_WM_NAME where the window has one, else
// WM_NAME converted by its type.
Title WindowTitle(xcb_window_t w, std::string& title) {
    title.clear();
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(&x11.ewmh, xcb_ewmh_get_wm_name(&x11.ewmh, w), &name, nullptr)) {
        bool valid = ValidUtf8(name.strings, name.strings_len);
        if (valid) title.assign(name.strings, name.strings_len);
        xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        return valid ? Title::Exact : Title::NotConverted;
    }
    xcb_icccm_get_text_property_reply_t legacy;
    if (!xcb_icccm_get_wm_name_reply(x11.conn, xcb_icccm_get_wm_name(x11.conn, w), &legacy, nullptr))
        return Title::None;
    bool ok = false;
    if (legacy.format == 8) {
        if (legacy.encoding == XCB_ATOM_STRING) {
            ok = FromLatin1(legacy.name, legacy.name_len, title);
        } else if (legacy.encoding == x11.ewmh.UTF8_STRING) {
            ok = ValidUtf8(legacy.name, legacy.name_len);
            if (ok) title.assign(legacy.name, legacy.name_len);
        } else if (legacy.encoding == x11.compoundText && x11.compoundText != XCB_ATOM_NONE) {
            ok = CompoundText().Decode(legacy.name, legacy.name_len, title);
        }
    }
    xcb_icccm_get_text_property_reply_wipe(&legacy);
    if (!ok) title.clear();
    return ok ? Title::Exact : Title::NotConverted;
}

bool Matches(xcb_window_t w, const char* className, const char* title) {
    if (className[0] != '\0') {
        xcb_icccm_get_wm_class_reply_t wmClass;
        if (!xcb_icccm_get_wm_class_reply(x11.conn, xcb_icccm_get_wm_class(x11.conn, w), &wmClass,
                                          nullptr)) {
            return false;
        }
        bool same = SameText(wmClass.instance_name, strlen(wmClass.instance_name), className) ||
                    SameText(wmClass.class_name, strlen(wmClass.class_name), className);
        xcb_icccm_get_wm_class_reply_wipe(&wmClass);
        if (!same) return false;
    }
    if (title[0] != '\0') {
        std::string name;
        if (WindowTitle(w, name) != Title::Exact || !SameText(name.data(), name.size(), title)) return false;
    }
    return true;
}

std::vector<xcb_window_t> TopLevelWindows() {
    std::vector<xcb_window_t> windows;
    xcb_ewmh_get_windows_reply_t list;
    if (xcb_ewmh_get_client_list_reply(&x11.ewmh, xcb_ewmh_get_client_list(&x11.ewmh, x11.screen),
                                       &list, nullptr)) {
        windows.assign(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
        if (!windows.empty()) return windows;
    }
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(x11.conn, xcb_query_tree(x11.conn, x11.root), nullptr);
    if (tree == nullptr) return windows;
    xcb_window_t* children = xcb_query_tree_children(tree);
    int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_window_attributes(x11.conn, children[i]));
    // The tree lists the children bottom to top; the topmost comes first here.
    for (int i = count - 1; i >= 0; --i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(x11.conn, cookies[size_t(i)], nullptr);
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) windows.push_back(children[i]);
        free(a);
    }
    free(tree);
    return windows;
}

xcb_window_t FindWindow(const char* className, const char* title) {
    for (xcb_window_t w : TopLevelWindows()) {
        if (Matches(w, className, title)) return w;
    }
    return XCB_WINDOW_NONE;
}

bool WindowManagerRuns() {
    xcb_window_t check = XCB_WINDOW_NONE;
    return xcb_ewmh_get_supporting_wm_check_reply(
               &x11.ewmh, xcb_ewmh_get_supporting_wm_check(&x11.ewmh, x11.root), &check,
               nullptr) &&
           check != XCB_WINDOW_NONE;
}

// The child of the root that holds w.
xcb_window_t TopLevelOf(xcb_window_t w) {
    for (int depth = 0; depth < 64; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x11.conn, xcb_query_tree(x11.conn, w), nullptr);
        if (tree == nullptr) return w;
        xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == x11.root || parent == XCB_WINDOW_NONE) return w;
        w = parent;
    }
    return w;
}

} // namespace

int CloseWindowByName(const char* className, const char* title) {
    if (!Connect()) return 0;
    xcb_window_t w = FindWindow(className, title);
    if (w == XCB_WINDOW_NONE) return 0;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = x11.wmProtocols;
    event.data.data32[0] = x11.wmDeleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x11.conn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    Sync();
    return 1;
}

int ShowWindowByName(const char* className, const char* title) {
    if (!Connect()) return 0;
    xcb_window_t w = FindWindow(className, title);
    if (w == XCB_WINDOW_NONE) return 0;
    xcb_map_window(x11.conn, w);
    if (WindowManagerRuns()) {
        xcb_ewmh_request_change_active_window(&x11.ewmh, x11.screen, w,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL,
                                              XCB_CURRENT_TIME, XCB_WINDOW_NONE);
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x11.conn, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(x11.conn, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    }
    Sync();
    return 1;
}

int ActiveWindowTitle(char* buffer, size_t size) {
    if (size == 0 || !Connect()) return 0;
    xcb_window_t w = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(
            &x11.ewmh, xcb_ewmh_get_active_window(&x11.ewmh, x11.screen), &w, nullptr)) {
        w = XCB_WINDOW_NONE;
    }
    if (w == XCB_WINDOW_NONE) {
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(x11.conn, xcb_get_input_focus(x11.conn), nullptr);
        if (focus) w = focus->focus;
        free(focus);
        if (w == XCB_WINDOW_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == x11.root) return 0;
        w = TopLevelOf(w);
    }
    std::string title;
    if (WindowTitle(w, title) == Title::NotConverted) return 0;
    size_t n = title.size() < size - 1 ? title.size() : Utf8CutAt(title.c_str(), size - 1);
    memcpy(buffer, title.data(), n);
    buffer[n] = '\0';
    return 1;
}

} // namespace vk::platform
