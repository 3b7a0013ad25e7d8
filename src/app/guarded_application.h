// The program's QApplication, with the last guard against an error that a
// handler let pass: an exception leaving an event handler is shown through
// `onError` (the application's error box) instead of ending the process.
// The handlers guard themselves (handler_guard.h); this catches what they
// miss.
#pragma once

#include <QApplication>
#include <functional>

namespace hf::app {

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override;

  std::function<void(const QString& message)> onError;
};

}  // namespace hf::app
