// `hintforge --screenshots DIR`: every window and page rendered into PNG
// files, on any Qt platform (offscreen included).
#pragma once

#include <QString>
#include <QStringList>

#include "app/program.h"

namespace hf::app {

// Renders into `dir`: the start screen, the main window with each of its
// seven pages, About, Credits and Send, and the update page once more after
// an update of a small demo installation made in a temporary folder (that
// run ends no process and looks for no window: the demo's editions are not
// running). Returns the files written; an empty list when `dir` cannot be
// written.
QStringList WriteScreenshots(Program& program, const QString& dir);

}  // namespace hf::app
