/*
 * Builds the update page in three columns and redraws its edition box on demand. The constructor
 * creates the widgets, fills them through ShowBox and connects the buttons: the download buttons
 * open web addresses, while the other two call OnUpdate and OnUndo, which the owner supplies. The
 * labels of an edition sit at the same index in three vectors, and ShowBox uses that index to
 * match them with the rows of a later box. The page does no updating itself; it shows what the
 * given box says.
 */
#include "app/update_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/form_widgets.h"
#include "app/pictures.h"
#include "browser/web_links.h"

namespace hf::app {

UpdatePage::UpdatePage(const Settings& settings, const EditionBox& box, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);

  QGroupBox* information = InformationFrame(
      "Update",
      {" Download                                ", " HintForge-Database Update ",
       " Work Process                         ", " Update                                    "},
      this);
  row->addWidget(information);

  auto* middle = new QVBoxLayout;
  row->addLayout(middle, 1);
  QGroupBox* about = Frame("[ HintForge Database Update ]", this);
  (new QVBoxLayout(about))
      ->addWidget(ReadOnlyLines({"Hintforge-Database 2001 v4.0 or Hintforge-Database ",
                                 "2002 v1.0 / v2.0 or HintForge-DataBase 2003 or 2004",
                                 "or 2005 or 2006 or 2007 or 2008 or 2009 or HintForge-",
                                 "DataBase 2010 must be installed on your PC in order to ",
                                 "transfer the monthly issue of (the) hintforge to your ", "Database."},
                                about));
  middle->addWidget(about);

  QGroupBox* download = Frame("[ Download ]", this);
  auto* downloadColumn = new QVBoxLayout(download);
  downloadColumn->addWidget(ReadOnlyLines(
      {"'Here you can download the free software'", "\"HintForge-DataBase 2010\" ", "   "}, download));
  server1_ = FlatButton("-[ Server 1 ]-", "Download from Server 1", download);
  server2_ = FlatButton("-[ Server 2 ]-", "Download from Server 2", download);
  auto* servers = new QHBoxLayout;
  servers->addWidget(server1_);
  servers->addWidget(server2_);
  downloadColumn->addLayout(servers);
  middle->addWidget(download);

  QGroupBox* update = Frame("[ Update ]", this);
  auto* updateColumn = new QVBoxLayout(update);
  updateColumn->addWidget(ReadOnlyLines({"If you already have installed the HintForge-DataBase, ",
                                         "you will be able to download the issue of the hintforge ",
                                         "by pushing the Update button to update your Database."},
                                        update));
  update_ = FlatButton("-[ Update ]-", "Update your Base", update);
  undo_ =
      FlatButton("-[ Undo last update ]-", "Put every edition back as it was before its last update", update);
  // Nothing in this class enables it again; the owner does that through UndoButton().
  undo_->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(undo_);
  buttons->addWidget(update_);
  updateColumn->addLayout(buttons);
  middle->addWidget(update);

  // Created here but placed further down, under the edition box in the right column.
  QGroupBox* work = Frame("[ Work Process ]", this);
  auto* workColumn = new QVBoxLayout(work);
  edit3_ = new QLineEdit(work);
  edit3_->setEnabled(false);
  progress_ = new QProgressBar(work);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  workColumn->addWidget(edit3_);
  workColumn->addWidget(progress_);
  middle->addStretch();

  QGroupBox* editions = Frame(EditionBox::kCaption, this);
  auto* grid = new QGridLayout(editions);
  grid->setVerticalSpacing(2);
  grid->setHorizontalSpacing(4);
  QPixmap check = CheckMarkPicture(14);
  // The row count is fixed here for the page's life: row i gets grid line i and index i in each
  // vector, and ShowBox adds no labels later.
  for (size_t i = 0; i < box.rows.size(); ++i) {
    const EditionBoxRow& r = box.rows[i];
    grid->addWidget(new QLabel(Q(r.caption), editions), int(i), 0);
    presence_.push_back(new QLabel(editions));
    grid->addWidget(presence_.back(), int(i), 1);
    checks_.push_back(new QLabel(editions));
    checks_.back()->setPixmap(check);
    grid->addWidget(checks_.back(), int(i), 2);
    // In the check mark's place, as narrow: the box keeps its width.
    undone_.push_back(new QLabel(QString::fromUtf8("\u21b6"), editions));
    undone_.back()->setToolTip("Its last update was undone");
    grid->addWidget(undone_.back(), int(i), 2);
  }
  label28_ = new QLabel(EditionBox::kSuccessLabel, editions);
  grid->addWidget(label28_, int(box.rows.size()), 0, 1, 3);
  grid->setRowStretch(int(box.rows.size()) + 1, 1);
  // The edition box with the work in progress under it.
  auto* right = new QVBoxLayout;
  right->addWidget(editions);
  right->addWidget(work);
  right->addStretch();
  row->addLayout(right);
  // About 236 pixels wide, or wider where the rows need it (after an update
  // too, with "Yes" and the check marks shown).
  grid->addItem(new QSpacerItem(224, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), int(box.rows.size()) + 2,
                0, 1, 3);
  TightenMargins(this);

  // Must come after label28_, edit3_ and the row labels exist, since it writes to them. It also
  // hides the marks that would otherwise appear with the page.
  ShowBox(box);

  // The address is copied into the handler, so the click does not depend on the settings
  // reference.
  connect(server1_, &QPushButton::clicked, this, [url = settings.DownloadPageUrl()] { OpenWebAddress(url); });
  connect(server2_, &QPushButton::clicked, this,
          [url = settings.MirrorDownloadPageUrl()] { OpenWebAddress(url); });
  // OnUpdate is looked up at each click, so the owner may set or replace it after construction;
  // while it is empty the click does nothing.
  connect(update_, &QPushButton::clicked, this, [this] {
    if (OnUpdate) OnUpdate();
  });
  connect(undo_, &QPushButton::clicked, this, [this] {
    if (OnUndo) OnUndo();
  });
}

void UpdatePage::ShowBox(const EditionBox& box) {
  // Stops at the shorter of box and page: rows beyond the page's labels are skipped, and labels
  // beyond the box's rows keep their last state.
  for (size_t i = 0; i < box.rows.size() && i < presence_.size(); ++i) {
    presence_[i]->setText(Q(box.rows[i].presence));
    checks_[i]->setVisible(box.rows[i].checkMarkVisible);
    undone_[i]->setVisible(box.rows[i].undone);
  }
  label28_->setVisible(box.successLabelVisible);
  edit3_->setText(Q(box.dataDirectory));
  // Paints now instead of queuing a paint for the event loop, so the change shows even while a run
  // holds the thread.
  repaint();
}

}  // namespace hf::app
