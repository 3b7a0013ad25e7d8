/*
 * Shows the entry point of the program and starts its three ways on: the main window, the dialogs
 * and web page, and the direct update. The button handlers and the statistics run through Guarded,
 * which gets the shared context. That context also carries updateRunning, which ties the update to
 * the window: while it is set, close events are refused and a second direct update is not started.
 * The issue's datasets are shared with the main window, so the counts are taken anew on each show.
 */
#include "app/start_screen.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QVBoxLayout>

#include "app/about_dialogs.h"
#include "app/form_widgets.h"
#include "app/handler_guard.h"
#include "app/main_window.h"
#include "app/pictures.h"
#include "app/prompts.h"
#include "app/update_from_window.h"
#include "browser/web_links.h"
#include "issue/issue_views.h"

namespace hf::app {

StartScreen::StartScreen(AppContext& context, const IssueViewsSet& views, const EditionSource& editions,
                         MainWindow& mainWindow, bool editionInstalled, QWidget* parent)
    : QDialog(parent), context_(context), views_(views), editions_(editions), mainWindow_(mainWindow) {
  setWindowTitle(QString(" ") + kApplicationTitle);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  QGroupBox* frame = Frame(Q("[ " + context.settings.ProductSiteUrl() + " ]"), this);
  auto* logo = new QLabel(frame);
  logo->setPixmap(LogoPicture(350, 64));
  enter_ = FlatButton("-[ Enter HintForge ]-", "", frame);
  about_ = FlatButton("       -[ About ]-         ", "", frame);
  directUpdate_ = FlatButton("-[ Direct Update ]-   ", "", frame);
  progress_ = new QProgressBar(frame);
  // Matches a percentage, so the bar's %p and its value agree.
  progress_->setRange(0, 100);
  progress_->hide();

  auto* statistics = new QWidget(frame);
  auto* grid = new QGridLayout(statistics);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(0);
  const std::vector<IssueCollection>& collections = IssueCollections();
  // counts_ has three places, so there must be no more than three collections, in the order in
  // which CountIssue returns its rows. The zeros stand until the first show.
  for (size_t i = 0; i < collections.size(); ++i) {
    grid->addWidget(new QLabel(collections[i].statisticsLabel, statistics), int(i), 0);
    counts_[i] = new QLabel("0", statistics);
    grid->addWidget(counts_[i], int(i), 1, Qt::AlignRight);
  }
  note_ =
      ReadOnlyLines({"", "           HintForge-DataBase  ", "  was not installed on your System."}, frame);
  newVersion_ = FlatButton("       -[ New version of HintForge-DataBase 2010 ]-             ", "", frame);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(enter_);
  buttons->addWidget(about_);
  buttons->addWidget(directUpdate_);
  buttons->addWidget(progress_);
  buttons->addStretch();
  auto* middle = new QHBoxLayout;
  middle->addLayout(buttons, 2);
  auto* facts = new QVBoxLayout;
  facts->addWidget(statistics);
  facts->addWidget(note_);
  facts->addStretch();  // the statistics stay together when the note is hidden
  middle->addLayout(facts, 3);
  auto* column = new QVBoxLayout(frame);
  column->addWidget(logo, 0, Qt::AlignHCenter);
  column->addLayout(middle);
  column->addWidget(newVersion_);
  (new QVBoxLayout(this))->addWidget(frame);

  TightenMargins(this);
  FixSizeAtLeast(this, QSize(394, 286));
  // Set after the layouts are in place; exactly one of the note and the Direct Update button is
  // left visible.
  note_->setVisible(!editionInstalled);
  directUpdate_->setVisible(editionInstalled);
  // Return enters the program, whichever button has the focus; the others
  // are pressed with the space bar or the mouse.
  enter_->setDefault(true);

  // Makes a slot from a handler. `handler` is captured by value because the click comes long after
  // this call has returned, when the parameter no longer exists.
  auto guard = [this](void (StartScreen::*handler)()) {
    return [this, handler] { Guarded(context_, this, [&] { (this->*handler)(); }); };
  };
  connect(enter_, &QPushButton::clicked, this, guard(&StartScreen::EnterClicked));
  connect(about_, &QPushButton::clicked, this, guard(&StartScreen::AboutClicked));
  connect(directUpdate_, &QPushButton::clicked, this, guard(&StartScreen::DirectUpdateClicked));
  connect(newVersion_, &QPushButton::clicked, this, guard(&StartScreen::NewVersionClicked));
}

void StartScreen::showEvent(QShowEvent* event) {
  // Opening a table can throw, and Qt does not support exceptions leaving an event handler. The
  // counts are written before the base class handles the event.
  Guarded(context_, this, [this] { ShowStatistics(); });
  QDialog::showEvent(event);
}

void StartScreen::closeEvent(QCloseEvent* event) {
  if (context_.updateRunning) {
    event->ignore();
    // Tells the user why the window stayed: at 42 the bar reads "Updating, please wait: 42%".
    // DirectUpdateClicked puts the normal text back after the run.
    progress_->setFormat(kUpdateRunningFormat);
    return;
  }
  QDialog::closeEvent(event);
}

void StartScreen::ShowStatistics() {
  std::array<TDataSet*, 3> all = views_.All();
  for (TDataSet* view : all)
    if (!view->Active()) view->Open();
  std::vector<IssueStatistic> rows = CountIssue(all);
  for (size_t i = 0; i < rows.size(); ++i) counts_[i]->setText(QString::number(rows[i].count));
}

void StartScreen::EnterClicked() {
  // Hidden first, so that only the main window is seen. RunModal returns when that window closes,
  // and closing this screen then ends the program.
  hide();
  context_.prompts->RunModal(mainWindow_);
  close();
}

void StartScreen::AboutClicked() {
  AboutDialog dialog(context_.settings, this);
  context_.prompts->RunModal(dialog);
}

void StartScreen::DirectUpdateClicked() {
  // The window still receives clicks while a run handles events, so a second press must not start
  // another run on the same files.
  if (context_.updateRunning) return;
  progress_->show();
  UpdateRunEvents events;
  events.progress = ProgressOn(*progress_);
  // updatePlatform is a function called for each run, so a replacement set in the context, as the
  // screenshots' demo does, takes effect here without touching this code.
  UpdateRun run({.entryPoint = UpdateEntryPoint::kDirect,
                 .issueDirectory = context_.issueDir,
                 .databasePassword = context_.settings.DatabasePassword()},
                context_.updatePlatform(), events);
  UpdateEnding ending = RunFromWindow(context_, run, editions_, nullptr, *this, views_);
  // Undoes the waiting text that a refused close may have left on the bar.
  progress_->resetFormat();
  ShowEnding(context_, this, ending);
  // The close goes through closeEvent, so updateRunning must be false again by now or it would be
  // refused. It does not end this function: the uninstaller is started afterwards, from `run`,
  // which is gone once the handler returns.
  if (ending.closeStarter) close();
  if (ending.startUninstaller) run.StartUninstaller();
}

void StartScreen::NewVersionClicked() {
  OpenWebAddress(context_.settings.DownloadPageUrl());
}

}  // namespace hf::app
