// Runs an update from a window (the update page's "-[ Update ]-" and the
// start screen's "-[ Direct Update ]-"), or an undo of the last updates
// ("-[ Undo last update ]-"): the wait cursor for the whole
// program, the starting window disabled for the run's duration (its flat
// buttons greyed, without the hand cursor), the view datasets closed while
// the editions are written and reopened afterwards, the progress drawn on a
// bar, and the context marked as running an update, so that the windows
// refuse to close meanwhile.
//
// The run stays on the user-interface thread. Each progress step lets the
// window repaint; input given meanwhile reaches only the disabled window and
// is dropped, so no button acts on it during or after the run. Whatever the
// run throws, the cursor, the window and the views are restored.
//
//   UpdateRun run(options, context.updatePlatform(), events);   // events from ProgressOn(bar)
//   UpdateEnding end = RunFromWindow(context, run, source, &box, *this, views);
//   ShowEnding(context, this, end);
#pragma once

#include <QProgressBar>
#include <QWidget>

#include "app/app_context.h"
#include "browser/issue_views_set.h"
#include "updater/edition_source.h"
#include "updater/undo_run.h"
#include "updater/update_run.h"

namespace hf::app {

// Progress events that move `bar` and let the windows repaint.
TransferProgress ProgressOn(QProgressBar& bar);

UpdateEnding RunFromWindow(AppContext& context, UpdateRun& run, const EditionSource& source, EditionBox* box,
                           QWidget& starter, const IssueViewsSet& views);
// The same for an undo of the editions' last updates.
UpdateEnding RunFromWindow(AppContext& context, UndoRun& run, const EditionSource& source, EditionBox* box,
                           QWidget& starter, const IssueViewsSet& views);

// The run's closing message, if any: an engine error in the error box, any
// other message in a plain box.
void ShowEnding(AppContext& context, QWidget* parent, const UpdateEnding& ending);

}  // namespace hf::app
