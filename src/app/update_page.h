// The main window's "-[ Update ]-" page: the download and update texts, the
// two download buttons, `Edit3` and `ProgressBar1` in "[ Work Process ]",
// and the edition box (`GroupBox4`, "[ Database installed ] ") with one row
// per edition: caption, presence label ("Yes"/"No" from the registry) and a
// hidden check mark (in its place an undo arrow once an undo put the edition
// back), and
// below them the hidden `Label28` " Succsessful ". Beside "-[ Update ]-",
// "-[ Undo last update ]-".
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/settings.h"
#include "updater/edition_box.h"

namespace hf::app {

class UpdatePage : public QWidget {
 public:
  UpdatePage(const Settings& settings, const EditionBox& box, QWidget* parent = nullptr);

  // Draws the box's state: presence labels, check marks, Label28 and Edit3,
  // repainted at once.
  void ShowBox(const EditionBox& box);

  QLineEdit* Edit3() const { return edit3_; }
  QProgressBar* ProgressBar1() const { return progress_; }
  QPushButton* UpdateButton() const { return update_; }
  QPushButton* UndoButton() const { return undo_; }
  QPushButton* Server1Button() const { return server1_; }
  QPushButton* Server2Button() const { return server2_; }
  QLabel* PresenceLabel(int row) const { return presence_[size_t(row)]; }
  QLabel* CheckMark(int row) const { return checks_[size_t(row)]; }
  QLabel* UndoneMark(int row) const { return undone_[size_t(row)]; }
  QLabel* Label28() const { return label28_; }

  // "-[ Update ]-" (`PDJButton15Click`).
  std::function<void()> OnUpdate;
  // "-[ Undo last update ]-", enabled while some edition has an update to undo.
  std::function<void()> OnUndo;

 private:
  QLineEdit* edit3_;
  QProgressBar* progress_;
  QPushButton* update_;
  QPushButton* undo_;
  QPushButton* server1_;
  QPushButton* server2_;
  std::vector<QLabel*> presence_;
  std::vector<QLabel*> checks_;
  std::vector<QLabel*> undone_;  // an undo arrow: the row's last update was undone
  QLabel* label28_;
};

}  // namespace hf::app
