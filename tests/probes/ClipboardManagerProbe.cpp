// The least of a clipboard manager, for the end-to-end test of the
// clipboard at the program's end: it owns CLIPBOARD_MANAGER, and when an
// ending program asks it to save the clipboard (SAVE_TARGETS), it fetches
// image/png from the clipboard's owner, writes it to <file>, confirms and
// stays until it is ended, as a manager would. It prints "ready" once it owns
// CLIPBOARD_MANAGER.
// Usage: clipboard_manager_probe <file>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void answer(xcb_connection_t* c, const xcb_selection_request_event_t& req, xcb_atom_t property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = req.time;
    n.requestor = req.requestor;
    n.selection = req.selection;
    n.target = req.target;
    n.property = property;
    xcb_send_event(c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c);
}

// The image/png of the clipboard, fetched into our window's property.
bool fetchPng(xcb_connection_t* c, xcb_window_t window, xcb_timestamp_t time, const char* file) {
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD"), png = atom(c, "image/png"), into = atom(c, "MUG_SAVED");
    xcb_convert_selection(c, window, clipboard, png, into, time);
    xcb_flush(c);
    for (xcb_generic_event_t* e; (e = xcb_wait_for_event(c));) {
        const bool notify = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        const xcb_atom_t property = notify ? reinterpret_cast<xcb_selection_notify_event_t*>(e)->property : 0;
        std::free(e);
        if (!notify) continue;
        if (property == XCB_ATOM_NONE) return false;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(c, xcb_get_property(c, 1, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24),
                                   nullptr),
            &std::free);
        if (!r || r->type != png) return false;
        FILE* out = std::fopen(file, "wb");
        if (!out) return false;
        const int length = xcb_get_property_value_length(r.get());
        const bool written = std::fwrite(xcb_get_property_value(r.get()), 1, length, out) == static_cast<size_t>(length);
        return std::fclose(out) == 0 && written;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const xcb_atom_t manager = atom(c, "CLIPBOARD_MANAGER"), saveTargets = atom(c, "SAVE_TARGETS");
    xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr), &std::free);
    if (!owner || owner->owner != window) return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    for (xcb_generic_event_t* e; (e = xcb_wait_for_event(c));) {
        if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            const xcb_selection_request_event_t req = *reinterpret_cast<xcb_selection_request_event_t*>(e);
            const bool save = req.selection == manager && req.target == saveTargets;
            const bool saved = save && fetchPng(c, window, req.time, argv[1]);
            answer(c, req, saved ? req.property : static_cast<xcb_atom_t>(XCB_ATOM_NONE));
        }
        std::free(e);
    }
    return 1;
}
