// The start screen (`TForm4`, " HintForge 02.2010"): the product's address
// as a frame caption, the logo, the buttons Enter, About, Direct Update and
// New version, the hidden progress bar of the direct update, the statistics
// box and the "was not installed" note. It is the program's main window:
// closing it ends the program.
//
// Each time it is shown it writes the record counts of the main window's
// issue datasets into the statistics box. With an edition installed the
// note is hidden and Direct Update shown; with none, the other way round.
// Direct Update runs the direct update with the progress bar shown, then
// shows the run's message, closes (the program ends) and starts the issue's
// uninstaller when the run says so. While it runs the screen refuses to
// close and says so on the progress bar. Return presses "-[ Enter
// HintForge ]-", the screen's default button.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <array>

#include "app/app_context.h"
#include "browser/issue_views_set.h"
#include "updater/edition_source.h"

namespace hf::app {

class MainWindow;

class StartScreen : public QDialog {
 public:
  StartScreen(AppContext& context, const IssueViewsSet& views, const EditionSource& editions,
              MainWindow& mainWindow, bool editionInstalled, QWidget* parent = nullptr);

  QPushButton* EnterButton() const { return enter_; }
  QPushButton* AboutButton() const { return about_; }
  QPushButton* DirectUpdateButton() const { return directUpdate_; }
  QPushButton* NewVersionButton() const { return newVersion_; }
  QProgressBar* ProgressBar() const { return progress_; }
  QPlainTextEdit* Note() const { return note_; }
  // The numbers beside "PC-Cheats", "Walkthroughs", "Console Cheats".
  QLabel* Count(int row) const { return counts_[size_t(row)]; }

  // The handlers.
  void EnterClicked();         // SpeedButton1Click
  void AboutClicked();         // PDJButton56Click
  void DirectUpdateClicked();  // SpeedButton2Click
  void NewVersionClicked();
  // Writes the statistics box (done on every show).
  void ShowStatistics();

  // The progress bar's text after closing was refused during the run.
  static constexpr const char* kUpdateRunningFormat = "Updating, please wait: %p%";

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  AppContext& context_;
  const IssueViewsSet& views_;
  const EditionSource& editions_;
  MainWindow& mainWindow_;
  QPushButton* enter_;
  QPushButton* about_;
  QPushButton* directUpdate_;
  QPushButton* newVersion_;
  QProgressBar* progress_;
  QPlainTextEdit* note_;
  std::array<QLabel*, 3> counts_{};
};

}  // namespace hf::app
