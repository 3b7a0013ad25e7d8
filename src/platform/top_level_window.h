// Finding a top-level window by class and title on the X display, and
// bringing it back: the single-instance rule and the running-copy guard.
//
//   if (auto w = FindTopLevelWindow("TApplication", "HintForge 02.2010")) {
//     RestoreOrRaiseWindow(*w);   // restore when minimised, else raise
//     return 0;
//   }
//
// The windows looked at are those a window manager lists as its clients
// (_NET_CLIENT_LIST), then every window of the tree below the root, breadth
// first: a reparenting window manager's frame holds its client one level
// down, and a Wine virtual desktop ("hf - Wine desktop", class
// "explorer.exe") holds its programs' windows as its own children.
// Minimised (unmapped) windows count.
//
// A window matches when its title (_NET_WM_NAME, else WM_NAME) equals the
// given title and its class (either part of WM_CLASS) equals the given
// class, both ignoring letter case as Windows does. Under Wine the class the
// X server shows is not the Windows class ("TApplication" becomes the
// program's file name and "Wine"), so for the class "TApplication" any class
// matches and the title alone decides.
//
// Without a display (no $DISPLAY, no server, or a build without Xlib) no
// window is ever found and nothing is restored. The running-copy guard must
// know the difference between "no such window" and "no display to look on":
// it looks on every display of the user it can reach (UserDisplays,
// FindWindowOnDisplays), since the edition may be open on another display
// than the update's own, or the update may run without one. Each call opens its own
// connection to the display and closes it. While a call runs, Xlib errors
// (a window vanishing under our feet) are ignored through a temporarily
// installed handler, so calls must not overlap with other Xlib users on
// other threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The X displays of this user: $DISPLAY when set and not empty, then ":N"
// for each X server socket "XN" in /tmp/.X11-unix that the effective user
// owns, each once, in that order.
std::vector<std::string> UserDisplays();
// The same from a given $DISPLAY value and socket folder.
std::vector<std::string> UserDisplays(const std::optional<std::string>& display,
                                      const std::string& socketDirectory);

struct DisplaySearch {
  bool reached = false;                // at least one display could be opened
  std::optional<WindowHandle> window;  // the first window found
  std::string display;                 // the display it was found on
};
// FindTopLevelWindow on each display in turn until the window is found.
DisplaySearch FindWindowOnDisplays(const std::string& className, const std::string& title,
                                   const std::vector<std::string>& displays);

}  // namespace hf
