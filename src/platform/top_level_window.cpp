/*
 * Finds X windows by title and class, tells whether they are minimised and brings them to the
 * front. FindWindowOnDisplays does the searching: on each display it opens a Connection, walks
 * Candidates in order and checks Title before ClassMatches; FindTopLevelWindow is the same search
 * on one display. A window handle means something only on the display it came from, so the two
 * must be passed on together. UserDisplays needs no Xlib and works in both builds.
 */
#include "platform/top_level_window.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/case_fold.h"
#include "platform/environment.h"

#ifdef HF_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <set>
#include <vector>
#endif

namespace hf {

#ifdef HF_HAVE_X11
namespace {

constexpr long kIconicState = 3;  // ICCCM WM_STATE

// Xlib's default error handler ends the program, which a window destroyed between being listed and
// being queried would otherwise trigger.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// One connection to the display, with errors ignored while it is open.
class Connection {
 public:
  explicit Connection(const std::string& name) {
    display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    // The handler belongs to the whole process, not to one display, so nested connections must
    // close in the reverse order of opening to put the right one back.
    if (display_) previous_ = XSetErrorHandler(IgnoreXError);
  }
  ~Connection() {
    if (display_) {
      // Waits until the server has answered everything, so that late errors still arrive while the
      // ignoring handler is installed.
      XSync(display_, False);
      XSetErrorHandler(previous_);
      XCloseDisplay(display_);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* Get() const { return display_; }
  // With `onlyIfExists` a name unknown to the server gives None instead of a new atom, and
  // LongProperty treats None as an absent property.
  Atom Intern(const char* name, bool onlyIfExists = false) const {
    return XInternAtom(display_, name, onlyIfExists ? True : False);
  }

 private:
  Display* display_ = nullptr;
  XErrorHandler previous_ = nullptr;
};

struct XFreer {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

// A property of 32-bit items (returned by Xlib as longs).
std::vector<unsigned long> LongProperty(const Connection& c, Window w, Atom property, Atom type) {
  std::vector<unsigned long> out;
  if (property == None) return out;
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 4096 items are read. A property of a type other
  // than `type` comes back with no items, which gives an empty result.
  if (XGetWindowProperty(c.Get(), w, property, 0, 4096, False, type, &actualType, &format, &count, &after,
                         &data) != Success)
    return out;
  std::unique_ptr<unsigned char, XFreer> guard(data);
  if (data && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  return out;
}

std::string Title(const Connection& c, Window w) {
  Atom utf8 = c.Intern("UTF8_STRING");
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c.Get(), w, c.Intern("_NET_WM_NAME"), 0, 4096, False, utf8, &actualType, &format,
                         &count, &after, &data) == Success &&
      data) {
    std::unique_ptr<unsigned char, XFreer> guard(data);
    // Only a non-empty UTF-8 value is taken; otherwise the older WM_NAME below decides.
    if (actualType == utf8 && format == 8 && count > 0)
      return std::string(reinterpret_cast<char*>(data), count);
  } else if (data) {
    XFree(data);
  }
  XTextProperty prop{};
  if (!XGetWMName(c.Get(), w, &prop) || !prop.value) return "";
  std::unique_ptr<unsigned char, XFreer> guard(prop.value);
  char** list = nullptr;
  int n = 0;
  std::string title;
  // A positive result counts characters that could not be converted and still leaves a usable
  // list; negative values are failures.
  if (Xutf8TextPropertyToTextList(c.Get(), &prop, &list, &n) >= Success && list && n > 0) title = list[0];
  if (list) XFreeStringList(list);
  return title;
}

bool ClassMatches(const Connection& c, Window w, const std::string& className) {
  if (EqualsIgnoringCase(className, "TApplication")) return true;
  XClassHint hint{};
  if (!XGetClassHint(c.Get(), w, &hint)) return false;
  bool match = (hint.res_name && EqualsIgnoringCase(hint.res_name, className)) ||
               (hint.res_class && EqualsIgnoringCase(hint.res_class, className));
  // Xlib allocated both strings for the caller, so they are freed only after the comparison has
  // used them.
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

std::vector<Window> Children(const Connection& c, Window w) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (XQueryTree(c.Get(), w, &root, &parent, &children, &count) && children)
    out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

// The window manager's clients first, then every window of the tree below
// the root, breadth first: a reparenting window manager's frames hold the
// clients one level down, and a Wine virtual desktop holds its programs'
// windows as children of its own desktop window.
std::vector<Window> Candidates(const Connection& c) {
  Window root = DefaultRootWindow(c.Get());
  std::vector<Window> out;
  // Starting with the root in `seen` keeps it out of the result. The set also drops repeats, since
  // a managed client turns up both in the client list and in the tree.
  std::set<Window> seen{root};
  auto add = [&](Window w) {
    if (seen.insert(w).second) out.push_back(w);
  };
  for (unsigned long w : LongProperty(c, root, c.Intern("_NET_CLIENT_LIST", true), XA_WINDOW)) add(Window(w));
  for (Window child : Children(c, root)) add(child);
  // `out` serves as the queue and grows during the loop, hence the index: push_back may move the
  // storage and invalidate iterators. If the root holds A and B, and A holds C, the order is A, B,
  // C. Each window enters once, so the walk ends.
  for (size_t next = 0; next < out.size(); ++next)
    for (Window child : Children(c, out[next])) add(child);
  return out;
}

bool Minimised(const Connection& c, Window w) {
  Atom wmState = c.Intern("WM_STATE", true);
  // The WM_STATE property has a type of the same name, so the atom is passed twice; its first item
  // is the state.
  std::vector<unsigned long> state = LongProperty(c, w, wmState, wmState);
  if (!state.empty() && long(state[0]) == kIconicState) return true;
  Atom hidden = c.Intern("_NET_WM_STATE_HIDDEN", true);
  for (unsigned long a : LongProperty(c, w, c.Intern("_NET_WM_STATE", true), XA_ATOM))
    if (hidden != None && a == hidden) return true;
  return false;
}

// The ancestor of `w` that is a child of the root (a window manager's frame,
// or `w` itself).
Window TopAncestor(const Connection& c, Window w) {
  // With a client W inside a frame F, the first round moves from W to F, and the second finds the
  // root above F and returns F. The bound ends the climb after 16 levels, and a failed query
  // returns the highest window reached so far.
  for (int depth = 0; depth < 16; ++depth) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(c.Get(), w, &root, &parent, &children, &count)) return w;
    if (children) XFree(children);
    if (parent == root || parent == None) return w;
    w = parent;
  }
  return w;
}

void AskToActivate(const Connection& c, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = c.Intern("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // a request from a pager-like tool: honoured without a time stamp check
  e.xclient.data.l[1] = CurrentTime;
  // The message goes to the root window with these two masks because that is where a window
  // manager listens for client requests.
  XSendEvent(c.Get(), DefaultRootWindow(c.Get()), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
}

}  // namespace

std::optional<WindowHandle> FindTopLevelWindow(const std::string& className, const std::string& title,
                                               const std::string& display) {
  // An empty `display` still makes a list of one entry, which Connection opens as $DISPLAY; an
  // empty list would search nothing.
  return FindWindowOnDisplays(className, title, {display}).window;
}

bool IsWindowMinimised(WindowHandle window, const std::string& display) {
  Connection c(display);
  return c.Get() && Minimised(c, Window(window));
}

bool RestoreOrRaiseWindow(WindowHandle window, const std::string& display) {
  Connection c(display);
  if (!c.Get()) return false;
  Window w = Window(window);
  if (Minimised(c, w)) {
    XMapRaised(c.Get(), w);  // an iconic window is restored by mapping it
  } else {
    // Stacking order holds among siblings only, so the frame has to be raised: raising a client
    // inside its frame would not lift it above other programs' windows. The activation request
    // below still names the client itself.
    XRaiseWindow(c.Get(), TopAncestor(c, w));
  }
  AskToActivate(c, w);
  XSync(c.Get(), False);
  return true;
}

DisplaySearch FindWindowOnDisplays(const std::string& className, const std::string& title,
                                   const std::vector<std::string>& displays) {
  DisplaySearch result;
  for (const std::string& name : displays) {
    Connection c(name);
    if (!c.Get()) continue;
    result.reached = true;
    for (Window w : Candidates(c)) {
      std::string t = Title(c, w);
      // Untitled windows are passed over, so an empty `title` matches nothing. The class is asked
      // for last, which saves a server request for each window whose title differs.
      if (!t.empty() && EqualsIgnoringCase(t, title) && ClassMatches(c, w, className)) {
        result.window = WindowHandle(w);
        result.display = name;
        return result;
      }
    }
  }
  return result;
}

#else  // no Xlib in this build: no window system

std::optional<WindowHandle> FindTopLevelWindow(const std::string&, const std::string&, const std::string&) {
  return std::nullopt;
}
bool IsWindowMinimised(WindowHandle, const std::string&) {
  return false;
}
bool RestoreOrRaiseWindow(WindowHandle, const std::string&) {
  return false;
}
DisplaySearch FindWindowOnDisplays(const std::string&, const std::string&, const std::vector<std::string>&) {
  // `reached` stays false here, which tells the caller that no display was looked on, not that the
  // window is absent.
  return {};
}

#endif

std::vector<std::string> UserDisplays() {
  return UserDisplays(EnvironmentVariable("DISPLAY"), "/tmp/.X11-unix");
}

std::vector<std::string> UserDisplays(const std::optional<std::string>& display,
                                      const std::string& socketDirectory) {
  std::vector<std::string> out;
  if (display && !display->empty()) out.push_back(*display);
  std::vector<int> numbers;
  if (DIR* d = opendir(socketDirectory.c_str())) {
    while (dirent* e = readdir(d)) {
      // "X0", "X1", ...: the local sockets of the servers of those numbers.
      const std::string name = e->d_name;
      // At most six digits may follow the "X", so the largest number, 999999, fits the int that
      // std::stoi returns.
      if (name.size() < 2 || name[0] != 'X' || name.size() > 7) continue;
      if (!std::all_of(name.begin() + 1, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        continue;
      struct stat st;
      const std::string path = socketDirectory + "/" + name;
      // lstat does not follow links, so a symbolic link to a socket is not accepted as one.
      if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) continue;
      numbers.push_back(std::stoi(name.substr(1)));
    }
    closedir(d);
  }
  // readdir gives no useful order, and sorting numbers puts :2 before :10, which sorting text
  // would reverse.
  std::sort(numbers.begin(), numbers.end());
  for (int n : numbers) {
    std::string name = ":" + std::to_string(n);
    // A $DISPLAY of ":0" is already in the list when socket X0 is found, so it keeps its first
    // place and is not repeated.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

}  // namespace hf
