#pragma once

#include <cstdint>

// The X11 clipboard as the X server sees it, asked through Qt's own X
// connection. Off X11 (Wayland, offscreen) there is no owner and no manager.
namespace x11 {

// True when the program runs on Qt's X11 platform.
bool available();
// The window that owns the CLIPBOARD selection; 0 when none.
std::uint32_t clipboardOwner();
// True when a clipboard manager (the owner of CLIPBOARD_MANAGER) runs: it
// takes the clipboard over from a program that ends.
bool clipboardManagerRuns();
// True when the window was made through this process's X connection.
bool isOwnWindow(std::uint32_t window);

}  // namespace x11
