/*
 * Checks finding top-level windows by class and title, restoring or raising them, and listing the
 * user's displays. The first two tests need no X server: they use a display number meant to be
 * unserved and socket files in a temporary folder. The others start a private Xvfb through
 * VirtualDisplay, make windows on it through Client and hand the display's name to the functions
 * under test. Those functions do not share the Client's connection, so changes are followed by
 * XSync, which waits until the server has handled them.
 */
#include "platform/top_level_window.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include "support/temp_dir.h"

#ifdef HF_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/spawn.h"

// POSIX leaves this declaration to the program. It is passed on so that Xvfb inherits the test's
// environment.
extern char** environ;
#endif

namespace hf {
namespace {

TEST(TopLevelWindow, NoDisplayMeansNoWindow) {
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge 02.2010", ":987"), std::nullopt);
  EXPECT_FALSE(RestoreOrRaiseWindow(1, ":987"));
  EXPECT_FALSE(IsWindowMinimised(1, ":987"));
}

// The displays of the user: $DISPLAY, then the X server sockets the user
// owns, in number order, each once; other entries of the folder are not
// displays.
TEST(TopLevelWindow, UserDisplaysAreDisplayThenTheUsersOwnServerSockets) {
  test::TempDir dir;
  // Binding creates the socket file, and the file stays after close. Nothing listens on it, so
  // UserDisplays has to judge by the folder entry alone, without connecting.
  auto socketAt = [](const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
  };
  socketAt(dir.File("X12"));
  socketAt(dir.File("X5"));
  socketAt(dir.File("Xa1"));
  test::WriteFileBytes(dir.File("X7"), "not a socket");

  // The order is by number, as text would put 12 before 5. "Xa1" has no number and "X7" is a plain
  // file, so both are left out.
  EXPECT_EQ(UserDisplays(std::string(":3"), dir.Path()), (std::vector<std::string>{":3", ":5", ":12"}));
  // $DISPLAY names a socket that is also in the folder, and it is listed once.
  EXPECT_EQ(UserDisplays(std::string(":5"), dir.Path()), (std::vector<std::string>{":5", ":12"}));
  // An empty $DISPLAY counts as none, and a folder that does not exist gives an empty list.
  EXPECT_EQ(UserDisplays(std::string(""), dir.Path()), (std::vector<std::string>{":5", ":12"}));
  EXPECT_EQ(UserDisplays(std::nullopt, dir.File("none")), std::vector<std::string>{});
}

#ifdef HF_HAVE_X11

// An Xvfb server on a display of its own choosing, for the test's lifetime.
class VirtualDisplay {
 public:
  // With -displayfd, Xvfb picks a free display number and writes it to the given descriptor once
  // it is ready, so reading the pipe also waits for the start. If Xvfb is missing or does not
  // start, name_ stays empty and Available returns false.
  VirtualDisplay() {
    std::optional<std::string> xvfb = FindProgramOnPath("Xvfb");
    if (!xvfb) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,  "-nolisten",
                                     "tcp",  "-screen",    "0", "640x480x24"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until the spawn call
    // returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child needs only the write end, which stays open across exec because pipe does not mark
    // it close-on-exec.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // After a failed spawn the content of pid_ is not defined, so it is set back to the value that
    // the destructor ignores.
    if (posix_spawn(&pid_, xvfb->c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, read sees the end at once if Xvfb exits early; otherwise the
    // loop would wait for poll to time out.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char ch;
    // Characters are gathered up to the newline, so "99\n" gives the name ":99". The ten-second
    // limit applies to each character.
    while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &ch, 1) == 1 && ch != '\n')
      number.push_back(ch);
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    // The test matters because kill with -1 would signal every process the user may signal.
    // Waiting afterwards keeps the ended server from staying behind as a zombie.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Available() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A client of the display that owns test windows.
class Client {
 public:
  // XOpenDisplay returns null if it cannot connect. The fixture checks for that through Get before
  // any window is made.
  explicit Client(const std::string& name) : d_(XOpenDisplay(name.c_str())) {}
  ~Client() {
    if (d_) XCloseDisplay(d_);
  }
  Display* Get() const { return d_; }

  Window Create(const char* title, const char* resName, const char* resClass, int x, bool utf8Only = false) {
    Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, 10, 200, 150, 0, 0, 0);
    // In this case WM_NAME is not set at all, so the window can be found by title only through
    // _NET_WM_NAME.
    if (utf8Only) {
      XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), XInternAtom(d_, "UTF8_STRING", False), 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(title), int(strlen(title)));
    } else {
      XStoreName(d_, w, title);
    }
    // XClassHint has non-const members, but XSetClassHint only reads the strings.
    XClassHint hint{const_cast<char*>(resName), const_cast<char*>(resClass)};
    XSetClassHint(d_, w, &hint);
    XMapWindow(d_, w);
    XSync(d_, False);
    return w;
  }

  // What a window manager does on minimising: unmap, and say so in WM_STATE.
  void Minimise(Window w) {
    XUnmapWindow(d_, w);
    Atom state = XInternAtom(d_, "WM_STATE", False);
    // 3 is IconicState, and the second value is the icon window, here none. Xlib takes properties
    // of format 32 as an array of long, even where long has 64 bits.
    long data[2] = {3, 0};
    XChangeProperty(d_, w, state, state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
    XSync(d_, False);
  }

  bool Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
  }

  // Position in the root's stacking order, bottom first.
  size_t StackPosition(Window w) {
    // XQueryTree lists children from bottom to top, so a larger index means higher in the stack. A
    // window that is not a direct child of the root gives the number of children. The list belongs
    // to the caller and is released with XFree.
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n);
    std::vector<Window> order(children, children + n);
    XFree(children);
    return size_t(std::find(order.begin(), order.end(), w) - order.begin());
  }

 private:
  Display* d_;
};

class TopLevelWindowX : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the tests can rely on a live
    // client_.
    if (!display_.Available()) GTEST_SKIP() << "Xvfb is not installed or did not start; window tests skipped";
    client_ = std::make_unique<Client>(display_.Name());
    ASSERT_NE(client_->Get(), nullptr);
  }
  // Members are destroyed in reverse order, so the client closes its connection before the server
  // is stopped. The other way round, Xlib would meet a dead connection, and its default handler
  // ends the process.
  VirtualDisplay display_;
  std::unique_ptr<Client> client_;
};

TEST_F(TopLevelWindowX, FindsByTitleAndClassAsWindowsDoes) {
  Window ours = client_->Create("HintForge 02.2010", "hintforge", "HintForge", 10);
  Window wine = client_->Create("HintForge-DataBase 2004", "hfd2004.exe", "Wine", 50);
  Window utf8 = client_->Create("HintForge-DataBase 2010 \xC3\xBC", "hfd2010.exe", "Wine", 90, true);
  const std::string& d = display_.Name();

  // "TApplication" is accepted for a window of class HintForge and for those of class Wine.
  // Otherwise the class may match either part of WM_CLASS, the name or the class, without regard
  // to case; "TForm1" matches neither.
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge 02.2010", d), WindowHandle(ours));
  EXPECT_EQ(FindTopLevelWindow("TApplication", "hintforge 02.2010", d), WindowHandle(ours));
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge-DataBase 2004", d), WindowHandle(wine));
  EXPECT_EQ(FindTopLevelWindow("wine", "HintForge-DataBase 2004", d), WindowHandle(wine));
  EXPECT_EQ(FindTopLevelWindow("HFD2004.EXE", "HintForge-DataBase 2004", d), WindowHandle(wine));
  // The search has a capital Ü where the title has ü, so case is ignored beyond ASCII too.
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge-DataBase 2010 \xC3\x9C", d), WindowHandle(utf8));
  EXPECT_EQ(FindTopLevelWindow("TForm1", "HintForge-DataBase 2004", d), std::nullopt);
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge-DataBase 2003 v1.o", d), std::nullopt);
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge", d), std::nullopt) << "titles match whole";

  // A window inside a frame, as a reparenting window manager leaves it.
  Window frame =
      XCreateSimpleWindow(client_->Get(), DefaultRootWindow(client_->Get()), 0, 0, 300, 200, 0, 0, 0);
  // This window has a title but no WM_CLASS, lies one level below the root's children and is never
  // mapped, yet it has to be found.
  Window framed = XCreateSimpleWindow(client_->Get(), frame, 0, 20, 300, 180, 0, 0, 0);
  XStoreName(client_->Get(), framed, "HintForge-DataBase 2006");
  XSync(client_->Get(), False);
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge-DataBase 2006", d), WindowHandle(framed));
}

// Wine's virtual desktop ("wine explorer /desktop=hf,800x600 Guard.exe")
// is one X window, "hf - Wine desktop" of class explorer.exe; the windows of
// the programs in it are X children of that window, not the window
// manager's clients, and a program's frame may hold its client below.
TEST_F(TopLevelWindowX, FindsAWindowInsideAWineVirtualDesktop) {
  const std::string& d = display_.Name();
  Display* x = client_->Get();
  Window desktop = client_->Create("hf - Wine desktop", "explorer.exe", "explorer.exe", 0);
  Window app = XCreateSimpleWindow(x, desktop, 20, 20, 300, 200, 0, 0, 0);
  XStoreName(x, app, "HintForge-DataBase 2009");
  XClassHint hint{const_cast<char*>("TApplication"), const_cast<char*>("TApplication")};
  XSetClassHint(x, app, &hint);
  XMapWindow(x, app);
  // The frame has no title, so the match can come only from the window inside it, two levels below
  // the desktop.
  Window frame = XCreateSimpleWindow(x, desktop, 40, 40, 300, 200, 0, 0, 0);
  Window inner = XCreateSimpleWindow(x, frame, 0, 0, 300, 200, 0, 0, 0);
  XStoreName(x, inner, "HintForge-DataBase 2010");
  // What a window manager announces: the desktop is its client, the programs are not.
  XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&desktop), 1);
  XSync(x, False);

  // The announced client list names the desktop alone, so these windows are found only if the
  // search goes down into it.
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge-DataBase 2009", d), WindowHandle(app));
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge-DataBase 2010", d), WindowHandle(inner));
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge-DataBase 2008", d), std::nullopt);

  // The guard looks on every display it is given and tells "no window" from "no display".
  DisplaySearch found = FindWindowOnDisplays("TApplication", "HintForge-DataBase 2009", {":987", d});
  // The unserved display comes first and does not end the search; found.display tells which one
  // had the window.
  EXPECT_TRUE(found.reached);
  EXPECT_EQ(found.window, WindowHandle(app));
  EXPECT_EQ(found.display, d);
  DisplaySearch absent = FindWindowOnDisplays("TApplication", "HintForge-DataBase 2008", {d});
  EXPECT_TRUE(absent.reached);
  EXPECT_EQ(absent.window, std::nullopt);
  DisplaySearch unreachable =
      FindWindowOnDisplays("TApplication", "HintForge-DataBase 2009", {":987", ":988"});
  // reached stays false when none of the displays could be opened, and also for an empty list.
  EXPECT_FALSE(unreachable.reached);
  EXPECT_FALSE(FindWindowOnDisplays("TApplication", "HintForge-DataBase 2009", {}).reached);
}

TEST_F(TopLevelWindowX, RaisesAWindowAndRestoresAMinimisedOne) {
  const std::string& d = display_.Name();
  Window first = client_->Create("HintForge 02.2010", "hintforge", "HintForge", 10);
  Window second = client_->Create("Other", "other", "Other", 20);
  // A new window goes on top, so the first starts below the second and the raise has something to
  // change.
  ASSERT_LT(client_->StackPosition(first), client_->StackPosition(second));
  EXPECT_FALSE(IsWindowMinimised(first, d));
  // No window manager runs on this server, so the window moves only if the function itself has the
  // X server restack it.
  EXPECT_TRUE(RestoreOrRaiseWindow(first, d));
  XSync(client_->Get(), False);
  EXPECT_GT(client_->StackPosition(first), client_->StackPosition(second)) << "raised to the top";

  // Without a window manager the test plays its part here, leaving the window unmapped and marked
  // iconic. Restoring must then both map it and bring it to the top.
  client_->Minimise(first);
  ASSERT_FALSE(client_->Viewable(first));
  EXPECT_EQ(FindTopLevelWindow("TApplication", "HintForge 02.2010", d), WindowHandle(first))
      << "a minimised window is found too";
  EXPECT_TRUE(IsWindowMinimised(first, d));
  EXPECT_TRUE(RestoreOrRaiseWindow(first, d));
  XSync(client_->Get(), False);
  EXPECT_TRUE(client_->Viewable(first));
  EXPECT_GT(client_->StackPosition(first), client_->StackPosition(second));
}

#endif

}  // namespace
}  // namespace hf
