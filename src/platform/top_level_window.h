// Finding a top-level window by class and title on the X display, and
// bringing it back: the single-instance rule and the running-copy guard.
//
//   if (auto w = FindTopLevelWindow("TApplication", "HintForge 02.2010")) {
//     RestoreOrRaiseWindow(*w);   // restore when minimised, else raise
//     return 0;
//   }
//
// The windows looked at are those a window manager lists as its clients
// (_NET_CLIENT_LIST) and the children of the root window (with one level
// below a child that shows neither a class nor a title, the frame a
// reparenting window manager puts around a client). Minimised (unmapped)
// windows count.
//
// A window matches when its title (_NET_WM_NAME, else WM_NAME) equals the
// given title and its class (either part of WM_CLASS) equals the given
// class, both ignoring letter case as Windows does. Under Wine the class the
// X server shows is not the Windows class ("TApplication" becomes the
// program's file name and "Wine"), so for the class "TApplication" any class
// matches and the title alone decides.
//
// Without a display (no $DISPLAY, no server, or a build without Xlib) no
// window is ever found and nothing is restored. Each call opens its own
// connection to the display and closes it. While a call runs, Xlib errors
// (a window vanishing under our feet) are ignored through a temporarily
// installed handler, so calls must not overlap with other Xlib users on
// other threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hf {

using WindowHandle = uint64_t;  // the X window id

// `display` names the X display; empty means $DISPLAY.
std::optional<WindowHandle> FindTopLevelWindow(const std::string& className, const std::string& title,
                                               const std::string& display = "");
// Minimised: WM_STATE iconic, or _NET_WM_STATE hidden.
bool IsWindowMinimised(WindowHandle window, const std::string& display = "");
// Restores a minimised window (maps and activates it), otherwise raises it
// to the top of the stacking order and asks the window manager to activate
// it. False when there is no display.
bool RestoreOrRaiseWindow(WindowHandle window, const std::string& display = "");

}  // namespace hf
