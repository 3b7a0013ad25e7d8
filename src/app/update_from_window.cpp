#include "app/update_from_window.h"

#include <QApplication>

namespace hf::app {

TransferProgress ProgressOn(QProgressBar& bar) {
  TransferProgress progress;
  progress.setRange = [&bar](int minimum, int maximum) { bar.setRange(minimum, maximum); };
  progress.setPosition = [&bar](int position) {
    int before = bar.value();
    bar.setValue(position);
    if (bar.value() != before) QCoreApplication::processEvents();
  };
  return progress;
}

UpdateEnding RunFromWindow(UpdateRun& run, const EditionSource& source, EditionBox* box, QWidget& starter,
                           const IssueViewsSet& views) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  starter.setEnabled(false);
  for (TDataSet* view : views.All()) view->Close();
  TRegistry registry = source.Registry();
  UpdateEnding ending = run.Run(registry, source.Prefix(), box);
  for (TDataSet* view : views.All()) view->Open();
  // Input that arrived during the run goes to the disabled window now.
  QCoreApplication::processEvents();
  starter.setEnabled(true);
  QApplication::restoreOverrideCursor();
  return ending;
}

}  // namespace hf::app
