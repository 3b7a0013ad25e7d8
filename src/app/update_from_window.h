// Runs an update from a window (the update page's "-[ Update ]-" and the
// start screen's "-[ Direct Update ]-"): the wait cursor for the whole
// program, the starting window disabled for the run's duration, the view
// datasets closed while the editions are written and reopened afterwards,
// and the progress drawn on a bar.
//
// The run stays on the user-interface thread. Each progress step lets the
// window repaint; input given meanwhile reaches only the disabled window and
// is dropped, so no button acts on it during or after the run.
//
//   UpdateRun run(options, context.updatePlatform(), events);   // events from ProgressOn(bar)
//   UpdateEnding end = RunFromWindow(run, source, &box, *this, views);
#pragma once

#include <QProgressBar>
#include <QWidget>

#include "browser/edition_source.h"
#include "browser/issue_views_set.h"
#include "updater/update_run.h"

namespace hf::app {

// Progress events that move `bar` and let the windows repaint.
TransferProgress ProgressOn(QProgressBar& bar);

UpdateEnding RunFromWindow(UpdateRun& run, const EditionSource& source, EditionBox* box, QWidget& starter,
                           const IssueViewsSet& views);

}  // namespace hf::app
