// Keeps the engines' errors inside the window that met them: a handler runs
// through Guarded, which shows any error in the application's error box
// (captioned with the application title, stop icon) and notes it in the
// context's problem list, so the program goes on and nothing reaches
// std::terminate.
//
//   connect(button, &QPushButton::clicked, this, [this] { Guarded(context_, this, [&] { Save(); }); });
//
// Main thread only.
#pragma once

#include <QWidget>
#include <exception>
#include <string>

#include "app/app_context.h"

namespace hf::app {

// Shows `message` in the error box on `parent` and notes it in the context.
void ShowError(AppContext& context, QWidget* parent, const std::string& message);

// Runs `handler`; true when it ended without an error.
template <class Handler>
bool Guarded(AppContext& context, QWidget* parent, Handler&& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    ShowError(context, parent, e.what());
  }
  return false;
}

}  // namespace hf::app
