// `hintforge --screenshots DIR`: every window and page rendered into PNG
// files, on any Qt platform (offscreen included), once at the scale the
// program runs at and once more at twice that (QT_SCALE_FACTOR=2, in
// DIR/scale2), so the pages can be checked at both.
#pragma once

#include <QString>
#include <QStringList>

#include "app/program.h"

namespace hf::app {

struct ScreenshotRun {
  QStringList written;   // the files written, in order
  QStringList problems;  // every failure met, naming the file or window; empty when all went well
};

// Renders into `dir`: the start screen, the main window with each of its
// seven pages, About, Credits and Send, and the update page once more after
// an update of a small demo installation made in a temporary folder (that
// run ends no process and looks for no window: the demo's editions are not
// running). An error an engine raised in a window (an issue's damaged
// file), a demo that cannot be made or updated and a file that cannot be
// written are problems.
ScreenshotRun WriteScreenshots(Program& program, const QString& dir);

// The same set at `scaleFactor`, written by a second run of this program
// (the scale is fixed when a Qt program starts) into `dir`.
ScreenshotRun WriteScaledScreenshots(const QString& dir, double scaleFactor);

}  // namespace hf::app
