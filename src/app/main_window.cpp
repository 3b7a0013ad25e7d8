/*
 * Builds the main window from a button bar over stacked pages and runs updates and undos from it.
 * A bar button leads to ShowPage, which uses the button's index as the page's index, so bar, Page
 * values and stack must keep one order. Grid input from the three views ends in the one shared
 * status_, which ShowStatus copies to the panels. Update and undo share a course: a run object
 * with event callbacks goes through RunFromWindow together with box_, then the box and the undo
 * button are refreshed before the ending is shown.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "app/form_widgets.h"
#include "app/handler_guard.h"
#include "app/pictures.h"
#include "app/prompts.h"
#include "app/update_from_window.h"
#include "common/date_time.h"

namespace hf::app {
namespace {

struct BarButton {
  const char* caption;
  const char* hint;
};

// The first seven entries stand in the order of MainWindow::Page, and Exit must stay last, because
// the constructor connects by index and takes back() for Exit. A new page needs its entry, its
// Page value and its place in the stack at the same position.
constexpr BarButton kBar[] = {
    {"-[ PC Cheats ]-", "PC-Cheats"},
    {"-[ PC Walk ]-", "PC Walkthroughs"},
    {"-[ Console ]-", "Console Cheats"},
    {"-[ Update ]-", "Update your DataBase"},
    {"-[ Info ]-", "Info"},
    {"-[ News ]-", "News"},
    {"-[ Links ]-", "Links"},
    {"-[ Exit ]-", "Exit"},
};

// The top panel: banner, the product's address, `Label16` and the time line.
QWidget* TopPanel(const Settings& settings, QLabel*& label16, QWidget* parent) {
  auto* panel = new QWidget(parent);
  // 65 pixels high, or more where larger fonts need it.
  panel->setMinimumHeight(65);
  // The fixed vertical policy holds the panel at its size hint, so extra window height goes to the
  // pages.
  panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  panel->setAutoFillBackground(true);
  panel->setStyleSheet("background: #1b2a4a; color: white;");
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(2, 2, 8, 2);
  auto* banner = new QLabel(panel);
  banner->setPixmap(BannerPicture(240, 60));
  row->addWidget(banner);
  auto* site = new QLabel(Q(settings.ProductSiteUrl()), panel);
  row->addWidget(site);
  row->addStretch();
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  // Hands the label out through the reference parameter; the constructor passes label16_ to
  // receive it.
  label16 = new QLabel(kIssueName, panel);
  QFont big = label16->font();
  big.setBold(true);
  big.setPointSize(12);
  label16->setFont(big);
  right->addWidget(label16, 0, Qt::AlignRight);
  auto* years = new QHBoxLayout;
  years->setSpacing(4);
  for (const char* year :
       {"97", "98", "99", "00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10"}) {
    auto* l = new QLabel(year, panel);
    l->setStyleSheet(QString("color: %1;").arg(QString(year) == "10" ? "white" : "grey"));
    years->addWidget(l);
  }
  right->addLayout(years);
  // The rule underlines the time line, as wide as it in any font.
  auto* rule = new QLabel(panel);
  int underscores = years->sizeHint().width() / std::max(1, rule->fontMetrics().horizontalAdvance('_'));
  rule->setText(QString(std::max(1, underscores), '_'));
  right->addWidget(rule);
  row->addLayout(right);
  return panel;
}

}  // namespace

MainWindow::MainWindow(AppContext& context, const IssueViewsSet& views, const EditionSource& editions,
                       EditionBox box, QWidget* parent)
    : QDialog(parent), context_(context), datasets_(views), editions_(editions), box_(std::move(box)) {
  setWindowTitle(QString(" ") + kApplicationTitle);
  // CustomizeWindowHint drops the default title bar buttons, so the window has a title but no
  // close button of its own.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(TopPanel(context.settings, label16_, this));

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(4, 0, 4, 0);
  bar->setSpacing(1);
  for (const BarButton& b : kBar) {
    barButtons_.push_back(FlatButton(b.caption, b.hint, this));
    bar->addWidget(barButtons_.back());
  }
  column->addLayout(bar);

  pages_ = new QStackedWidget(this);
  // Pages enter the stack in the order of this loop but views_ is indexed by kind. The collections
  // must therefore come in the order of the first three Page values, or ShowPage would focus the
  // search field of a hidden view.
  for (const IssueCollection& c : IssueCollections()) {
    auto* page = new IssueViewPage(context, c.kind, views.View(c.kind), pages_);
    // The kind is copied because the callback outlives the loop variable. `hf::` is needed since
    // the member function GridInput hides the type of the same name.
    page->OnGridInput = [this, kind = c.kind](hf::GridInput input, const std::string& field) {
      GridInput(kind, input, field);
    };
    views_[size_t(c.kind)] = page;
    pages_->addWidget(page);
  }
  update_ = new UpdatePage(context.settings, box_, pages_);
  update_->OnUpdate = [this] { Guarded(context_, this, [this] { UpdateClicked(); }); };
  update_->OnUndo = [this] { Guarded(context_, this, [this] { UndoClicked(); }); };
  RefreshUndo();
  info_ = new InfoPage(context.settings, pages_);
  news_ = new NewsPage(context.settings, pages_);
  links_ = new LinksPage(context.settings, pages_);
  for (QWidget* page : std::initializer_list<QWidget*>{update_, info_, news_, links_})
    pages_->addWidget(page);
  column->addWidget(pages_, 1);

  statusBar_ = new QStatusBar(this);
  for (size_t i = 0; i < panels_.size(); ++i) {
    panels_[i] = new QLabel(statusBar_);
    panels_[i]->setFixedWidth(StatusPanels::kWidths[i]);
    statusBar_->addWidget(panels_[i]);
  }
  column->addWidget(statusBar_);

  // Buttons 0 to 6 show pages; the eighth, Exit, is connected below and closes the dialog with
  // accept.
  for (int page = 0; page < kPageCount; ++page)
    connect(barButtons_[size_t(page)], &QPushButton::clicked, this, [this, page] { ShowPage(Page(page)); });
  connect(barButtons_.back(), &QPushButton::clicked, this, &QDialog::accept);
  ShowPage(kPcCheats);
  // The described size, grown where bigger fonts need more; the layout
  // keeps the window from shrinking below what its captions need.
  resize(QSize(797, 565).expandedTo(minimumSizeHint()));
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject the dialog on Escape; accepting the event here keeps it from getting
  // there.
  if (event->key() == Qt::Key_Escape) return event->accept();
  QDialog::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (context_.updateRunning) {
    event->ignore();
    statusBar_->showMessage(kUpdateRunningText);
    return;
  }
  QDialog::closeEvent(event);
}

void MainWindow::ShowPage(Page page) {
  pages_->setCurrentIndex(page);
  // Typing goes to the shown view's search, whatever was clicked to show it.
  if (page <= kConsole) views_[size_t(page)]->SearchEdit()->setFocus();
  // Showing any page but the PC cheats empties the panels until the next grid input; showing the
  // PC cheats leaves them as they are.
  if (page != kPcCheats) {
    status_.Clear();
    ShowStatus();
  }
}

void MainWindow::GridInput(IssueKind kind, hf::GridInput input, const std::string& field) {
  UpdateStatus(status_, kind, View(kind)->DataSet(), field, input);
  ShowStatus();
}

void MainWindow::ShowStatus() {
  panels_[0]->setText(Q(status_.position));
  panels_[1]->setText(Q(status_.system));
  panels_[2]->setText(Q(status_.title));
}

void MainWindow::UpdateClicked() {
  // Events can be handled while a run is in progress, so a second click may arrive before the
  // first has returned; it is dropped.
  if (context_.updateRunning) return;
  UpdateRunEvents events;
  events.progress = ProgressOn(*update_->ProgressBar1());
  events.editionStarted = [this](const Edition&, const std::string& dataDirectory) {
    update_->Edit3()->setText(Q(dataDirectory));
    // Draws the new directory at once, without waiting for control to return to the event loop.
    update_->Edit3()->repaint();
  };
  events.editionFinished = [this](const EditionReport&) { update_->ShowBox(box_); };
  UpdateRun run({.entryPoint = UpdateEntryPoint::kMainWindow,
                 .issueDirectory = context_.issueDir,
                 .databasePassword = context_.settings.DatabasePassword()},
                context_.updatePlatform(), events);
  UpdateEnding ending = RunFromWindow(context_, run, editions_, &box_, *this, datasets_);
  statusBar_->clearMessage();
  update_->ShowBox(box_);
  // What can be undone may have changed with the run, so the button is set again before the ending
  // is shown. Closing comes last, when the user has seen it.
  RefreshUndo();
  ShowEnding(context_, this, ending);
  if (ending.closeStarter) accept();
}

// Reads the registry afresh on each call, so the button reflects the stored state and not an
// earlier answer.
void MainWindow::RefreshUndo() {
  TRegistry registry = editions_.Registry();
  update_->UndoButton()->setEnabled(!UndoRun::Available(registry, editions_.Prefix()).empty());
}

void MainWindow::UndoClicked() {
  if (context_.updateRunning) return;
  TRegistry registry = editions_.Registry();
  const auto available = UndoRun::Available(registry, editions_.Prefix());
  // The button's state dates from the last refresh. If nothing is left to undo by now, it is only
  // brought up to date and no question is asked.
  if (available.empty()) {
    RefreshUndo();
    return;
  }
  QString question = "Undo the last update of these editions?\n";
  for (const auto& [edition, updated] : available)
    question += QString("\n  HintForge-DataBase %1, updated %2")
                    .arg(Q(edition->name), Q(DateTimeToIso(updated)).replace('T', ' '));
  question += "\n\nEach is put back exactly as it was before that update.";
  if (context_.prompts->Confirm(this, kApplicationTitle, question)) UndoLastUpdates(int(available.size()));
}

void MainWindow::UndoLastUpdates(int editions) {
  QProgressBar& bar = *update_->ProgressBar1();
  // The range counts only editions with something to undo, and reports of kNothing do not advance
  // the bar: with two of three editions updated it goes to 1 and 2 of 2. A range of 0 to 0 would
  // make Qt show a busy indicator.
  bar.setRange(0, editions);
  bar.setValue(0);
  UndoRunEvents events;
  events.editionFinished = [&](const UndoReport& report) {
    if (report.outcome.result == UndoResult::kNothing) return;
    bar.setValue(bar.value() + 1);
    update_->ShowBox(box_);
    // Lets the bar and the box be painted between editions. Clicks are delivered here too, which
    // is why UpdateClicked and UndoClicked look at updateRunning first.
    QCoreApplication::processEvents();
  };
  UndoRun run(context_.updatePlatform(), events);
  UpdateEnding ending = RunFromWindow(context_, run, editions_, &box_, *this, datasets_);
  update_->ShowBox(box_);
  RefreshUndo();
  ShowEnding(context_, this, ending);
  // Refusals are gathered from the run's reports into one error box, shown after the general
  // ending; the run must still exist here.
  QString refused;
  for (const UndoReport& r : run.Reports())
    if (r.outcome.result == UndoResult::kRefused)
      refused += QString("\nHintForge-DataBase %1: %2").arg(Q(r.edition->name), Q(r.outcome.reason));
  if (!refused.isEmpty())
    ShowError(context_, this, ("Not undone, nothing of it was written:" + refused).toStdString());
}

}  // namespace hf::app
