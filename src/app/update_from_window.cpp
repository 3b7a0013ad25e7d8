/*
 * Holds the starting window still while an update or undo runs, then reports how it ended. Both
 * RunFromWindow overloads lead to one template, which builds a guard object before it starts the
 * run; the guard's destructor hands the state back whether the run returns or throws. Progress
 * arrives through the callbacks from ProgressOn, on the same thread, and the caller passes the
 * returned ending to ShowEnding.
 */
#include "app/update_from_window.h"

#include <QApplication>

#include "app/form_widgets.h"
#include "app/handler_guard.h"
#include "app/prompts.h"

namespace hf::app {
namespace {

// The window's state for the run's duration, given back on every way out.
class RunningState {
 public:
  RunningState(AppContext& context, QWidget& starter, const IssueViewsSet& views)
      : context_(context), starter_(starter), views_(views) {
    context_.updateRunning = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    starter_.setEnabled(false);
    for (TDataSet* view : views_.All()) view->Close();
  }
  ~RunningState() {
    // An exception leaving a destructor would end the program, so a view that fails to open
    // becomes an error message.
    try {
      for (TDataSet* view : views_.All()) view->Open();
    } catch (const std::exception& e) {
      ShowError(context_, &starter_, e.what());
    }
    // Input that arrived during the run goes to the disabled window now.
    QCoreApplication::processEvents();
    starter_.setEnabled(true);
    QApplication::restoreOverrideCursor();
    // Cleared last, so handlers run by processEvents above still see the update as running.
    context_.updateRunning = false;
  }

 private:
  AppContext& context_;
  QWidget& starter_;
  const IssueViewsSet& views_;
};

}  // namespace

// Both callbacks keep a reference to the bar, so it must outlive them.
TransferProgress ProgressOn(QProgressBar& bar) {
  TransferProgress progress;
  progress.setRange = [&bar](int minimum, int maximum) { bar.setRange(minimum, maximum); };
  progress.setPosition = [&bar](int position) {
    int before = bar.value();
    bar.setValue(position);
    // Events are pumped just when the bar has moved: setting 40 twice pumps once.
    if (bar.value() != before) QCoreApplication::processEvents();
  };
  return progress;
}

namespace {

template <typename Run>
UpdateEnding RunGuarded(AppContext& context, Run& run, const EditionSource& source, EditionBox* box,
                        QWidget& starter, const IssueViewsSet& views) {
  // Declared first and so destroyed last: the registry object is gone before the views reopen.
  RunningState running(context, starter, views);
  TRegistry registry = source.Registry();
  return run.Run(registry, source.Prefix(), box);
}

}  // namespace

UpdateEnding RunFromWindow(AppContext& context, UpdateRun& run, const EditionSource& source, EditionBox* box,
                           QWidget& starter, const IssueViewsSet& views) {
  return RunGuarded(context, run, source, box, starter, views);
}

UpdateEnding RunFromWindow(AppContext& context, UndoRun& run, const EditionSource& source, EditionBox* box,
                           QWidget& starter, const IssueViewsSet& views) {
  return RunGuarded(context, run, source, box, starter, views);
}

void ShowEnding(AppContext& context, QWidget* parent, const UpdateEnding& ending) {
  if (ending.message.empty()) return;
  if (ending.kind == UpdateEndKind::kEngineError)
    ShowError(context, parent, ending.message);
  else
    context.prompts->Message(parent, kApplicationTitle, Q(ending.message), false);
}

}  // namespace hf::app
