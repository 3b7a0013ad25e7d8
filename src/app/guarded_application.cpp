/*
 * Delivers events as usual, but reports a std::exception that escapes a receiver and then answers
 * that the event was not handled.
 */
#include "app/guarded_application.h"

#include <cstdio>
#include <exception>

namespace hf::app {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    if (onError)
      onError(QString::fromUtf8(e.what()));
    else
      std::fprintf(stderr, "hintforge: %s\n", e.what());
  }
  return false;
}

}  // namespace hf::app
