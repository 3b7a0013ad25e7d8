// One running copy per user. The first start listens on a per-user local
// socket (in $XDG_RUNTIME_DIR, else the temporary folder, named after the
// user); a second start connects to it, asks the first to bring its window
// forward (restoring it when minimised), and ends without a window. Works the
// same on X11 and Wayland, since no window lookup is involved.
//
//   SingleInstance instance;
//   if (instance.HandOverToRunning()) return 0;
//   instance.Listen([&] { BringForward(startScreen); });
//
// Main thread only (the server is served by the event loop).
#pragma once

#include <QLocalServer>
#include <QString>
#include <functional>

class QWidget;

namespace hf::app {

class SingleInstance {
 public:
  // `serverName` is the socket's name; the default is the user's.
  explicit SingleInstance(QString serverName = DefaultServerName());

  static QString DefaultServerName();
  // True when another copy answers; it has then been asked to come forward.
  bool HandOverToRunning();
  // Serves later starts: `activate` runs for each. False when the socket
  // cannot be made (the program then runs without the rule).
  bool Listen(std::function<void()> activate);

 private:
  QString name_;
  QLocalServer server_;
};

// Restores `window` when minimised, else raises it, and activates it; the
// modal window on top (the main window shown from the start screen) is the
// one brought forward when there is one.
void BringForward(QWidget& window);

}  // namespace hf::app
