/*
 * Lets a second start find the first through a local socket and call it forward. HandOverToRunning
 * must come before Listen: Listen removes a socket that is in its way, which is right only once
 * nobody has answered on it.
 */
#include "app/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QLocalSocket>
#include <QWidget>

namespace hf::app {
namespace {

// Limits the connecting and the writing separately, so a second start waits about two seconds at
// worst.
constexpr int kAnswerMs = 1000;
constexpr char kActivate[] = "activate\n";

}  // namespace

SingleInstance::SingleInstance(QString serverName) : name_(std::move(serverName)) {}

QString SingleInstance::DefaultServerName() {
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty()) folder = QDir::tempPath();
  QString user = qEnvironmentVariable("USER", "user");
  // For example /run/user/1000/hintforge-ann.socket. The user's name keeps users apart in a shared
  // temporary folder.
  return folder + "/hintforge-" + user + ".socket";
}

bool SingleInstance::HandOverToRunning() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kAnswerMs)) return false;
  socket.write(kActivate);
  socket.waitForBytesWritten(kAnswerMs);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::Listen(std::function<void()> activate) {
  // Takes effect when the socket is created, so it must be set before listen.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(name_)) {
    // A socket left behind by a copy that ended without cleaning up.
    QLocalServer::removeServer(name_);
    if (!server_.listen(name_)) return false;
  }
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this, activate] {
    // One signal can stand for several waiting connections. The connection itself is the request;
    // its bytes are not read.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      activate();
    }
  });
  return true;
}

void BringForward(QWidget& window) {
  QWidget* target = QApplication::activeModalWidget();
  if (!target || !target->isVisible()) target = &window;
  if (target->isMinimized())
    target->showNormal();
  else
    target->raise();
  target->activateWindow();
}

}  // namespace hf::app
