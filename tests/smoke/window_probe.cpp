// Finds a top-level X11 window by its title and, if asked, closes it the way a window
// manager would: a WM_DELETE_WINDOW message, so the program ends as if its user closed it.
//
//   tremolark-window-probe TITLE SECONDS [--close]
// Prints the window's id and exits 0 once a window titled TITLE is on screen; with --close,
// only once that window has also gone from the screen. Exits 1 when either has not happened
// within SECONDS.
//
// A close sent in the first moments after the window is mapped can go unanswered on a busy
// machine (plain Qt windows show it too), so the close is sent again each second until the
// window goes, the way a user would click a second time.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *x, const char *name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string textProperty(xcb_connection_t *x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, property, type, 0, 1024), nullptr), &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       std::size_t(xcb_get_property_value_length(reply.get())));
}

bool viewable(xcb_connection_t *x, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr), &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<xcb_window_t> findTitled(xcb_connection_t *x, xcb_window_t root, const std::string &title) {
    const xcb_atom_t netName = atom(x, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(x, "UTF8_STRING");
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr), &std::free);
    if (!tree)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (textProperty(x, children[i], netName, utf8) == title ||
            textProperty(x, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title) {
            if (viewable(x, children[i]))
                return children[i];
        }
    }
    return std::nullopt;
}

void requestClose(xcb_connection_t *x, xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(x, "WM_PROTOCOLS");
    event.data.data32[0] = atom(x, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(x);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TITLE SECONDS [--close]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    const bool close = argc > 3 && std::strcmp(argv[3], "--close") == 0;

    int screenNumber = 0;
    xcb_connection_t *x = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "window-probe: no X display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    std::optional<xcb_window_t> window;
    while (!(window = findTitled(x, root, title)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!window) {
        std::fprintf(stderr, "window-probe: no window titled \"%s\"\n", title.c_str());
        xcb_disconnect(x);
        return 1;
    }
    std::printf("0x%x\n", *window);
    std::fflush(stdout);
    if (close) {
        auto nextClose = std::chrono::steady_clock::now();
        while (viewable(x, *window)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                std::fprintf(stderr, "window-probe: the window titled \"%s\" did not close\n", title.c_str());
                xcb_disconnect(x);
                return 1;
            }
            if (now >= nextClose) {
                requestClose(x, *window);
                nextClose = now + std::chrono::seconds(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    xcb_disconnect(x);
    return 0;
}
