// Other windows of the desktop on X11, through xcb with EWMH and ICCCM.
//
// The windows searched are those of the EWMH client list, or the mapped
// top-level windows of the root where no window manager publishes one. A
// window's class name matches either part of its WM_CLASS, its title is
// _NET_WM_NAME (else WM_NAME); both compare without regard to ASCII case.
// The connection is made on first use and kept; it is made again only when
// DISPLAY changes or the server went away (a server that refused us is not
// asked again). Without a display every call
// reports that nothing was found.
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    std::string display; // the DISPLAY the connection was made (or tried) for
    bool tried;
};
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
    if (x11.tried && x11.display == display) {
        if (x11.conn == nullptr) return false; // this display refused us already
        // One round trip tells a live server from one that went away.
        free(xcb_get_input_focus_reply(x11.conn, xcb_get_input_focus(x11.conn), nullptr));
        if (!xcb_connection_has_error(x11.conn)) return true;
    }
    Disconnect();
    x11.tried = true;
    x11.display = display;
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

// The window's title (UTF-8 where the window gives one); false when it has none.
bool WindowTitle(xcb_window_t w, std::string& title) {
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(&x11.ewmh, xcb_ewmh_get_wm_name(&x11.ewmh, w), &name, nullptr)) {
        title.assign(name.strings, name.strings_len);
        xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        return true;
    }
    xcb_icccm_get_text_property_reply_t legacy;
    if (xcb_icccm_get_wm_name_reply(x11.conn, xcb_icccm_get_wm_name(x11.conn, w), &legacy,
                                    nullptr)) {
        title.assign(legacy.name, legacy.name_len);
        xcb_icccm_get_text_property_reply_wipe(&legacy);
        return true;
    }
    title.clear();
    return false;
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
        if (!WindowTitle(w, name) || !SameText(name.data(), name.size(), title)) return false;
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
    WindowTitle(w, title);
    size_t n = title.size() < size - 1 ? title.size() : size - 1;
    memcpy(buffer, title.data(), n);
    buffer[n] = '\0';
    return 1;
}

} // namespace vk::platform
