// The main window (`TForm1`, " HintForge 02.2010"): the top panel with the
// banner, the product's address, the issue name `Label16` and the time line;
// the button bar; the seven pages (three views of the issue, Update, Info,
// News, Links) on a page control without tabs; the status bar's three
// panels. It is created hidden at start with the issue's datasets already
// open, and shown modally from the start screen.
//
// The update page's "-[ Update ]-" runs the main-window update over the
// editions of `editions` and draws the edition box after each edition;
// "-[ Undo last update ]-" undoes the last update of each of them.
//
// The keyboard focus starts in the PC cheats' search field and moves to the
// search field of each view the bar shows, so typing searches at once.
// Esc does not close the window, and no button of it is a default button
// (Return in a search field presses nothing). While an update runs the
// window refuses to close and says so in its status bar. It opens at its
// described size and may grow; the grids and viewers take the space.
//
// The window owns its pages and the edition box's state; the datasets and
// the edition source belong to the caller. Main thread.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <array>
#include <vector>

#include "app/app_context.h"
#include "app/issue_view_page.h"
#include "app/update_page.h"
#include "app/web_pages.h"
#include "browser/issue_views_set.h"
#include "browser/view_status.h"
#include "updater/edition_box.h"
#include "updater/edition_source.h"

namespace hf::app {

class MainWindow : public QDialog {
 public:
  // The pages in the order of the button bar.
  enum Page { kPcCheats, kPcWalk, kConsole, kUpdate, kInfo, kNews, kLinks, kPageCount };

  MainWindow(AppContext& context, const IssueViewsSet& views, const EditionSource& editions, EditionBox box,
             QWidget* parent = nullptr);

  // The button bar, left to right ("-[ Exit ]-" last).
  const std::vector<QPushButton*>& BarButtons() const { return barButtons_; }
  void ShowPage(Page page);
  Page CurrentPage() const { return Page(pages_->currentIndex()); }
  IssueViewPage* View(IssueKind kind) const { return views_[size_t(kind)]; }
  UpdatePage* Update() const { return update_; }
  InfoPage* Info() const { return info_; }
  NewsPage* News() const { return news_; }
  LinksPage* Links() const { return links_; }
  QLabel* StatusPanel(int panel) const { return panels_[size_t(panel)]; }
  QLabel* Label16() const { return label16_; }
  QStatusBar* StatusBar() const { return statusBar_; }
  const EditionBox& Box() const { return box_; }

  // "-[ Update ]-" on the update page (`PDJButton15Click`).
  void UpdateClicked();
  // "-[ Undo last update ]-": asks, naming the editions and the dates of
  // their updates, then undoes them under the update's guard and marks each
  // edition undone in the edition box; an edition that refuses is named with
  // its reason in an error box.
  void UndoClicked();
  // The undo itself, without asking; `editions` is the progress bar's range.
  void UndoLastUpdates(int editions);

  // What the status bar says when closing is refused during an update.
  static constexpr const char* kUpdateRunningText =
      "An update is running: the window can be closed when it has ended.";

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void GridInput(IssueKind kind, GridInput input, const std::string& field);
  void ShowStatus();
  // Enables "-[ Undo last update ]-" when some edition has an update to undo.
  void RefreshUndo();

  AppContext& context_;
  const IssueViewsSet& datasets_;
  const EditionSource& editions_;
  EditionBox box_;
  QStackedWidget* pages_;
  std::vector<QPushButton*> barButtons_;
  std::array<IssueViewPage*, 3> views_{};
  UpdatePage* update_;
  InfoPage* info_;
  NewsPage* news_;
  LinksPage* links_;
  QLabel* label16_;
  std::array<QLabel*, 3> panels_{};
  QStatusBar* statusBar_;
  StatusPanels status_;
};

}  // namespace hf::app
