#include "platform/X11Selection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace x11 {

namespace {

xcb_connection_t* connection() {
    auto* x11App = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11App ? x11App->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = XCB_ATOM_NONE;
    if (reply) a = reply->atom;
    std::free(reply);
    return a;
}

std::uint32_t selectionOwner(const char* selection) {
    xcb_connection_t* c = connection();
    if (!c) return 0;
    const xcb_atom_t a = atom(c, selection);
    if (a == XCB_ATOM_NONE) return 0;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
    const std::uint32_t owner = reply ? reply->owner : 0;
    std::free(reply);
    return owner;
}

}  // namespace

bool available() { return connection() != nullptr; }

std::uint32_t clipboardOwner() { return selectionOwner("CLIPBOARD"); }

bool clipboardManagerRuns() { return selectionOwner("CLIPBOARD_MANAGER") != 0; }

bool isOwnWindow(std::uint32_t window) {
    xcb_connection_t* c = connection();
    if (!c || window == 0) return false;
    // Every id a client makes carries the base the server gave its connection.
    const xcb_setup_t* setup = xcb_get_setup(c);
    return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

}  // namespace x11
