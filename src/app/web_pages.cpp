/*
 * Builds three pages of fixed text, pictures and buttons, each laid out in its constructor.
 * Addresses and mail data come from the settings, and the click handlers keep their own copies, so
 * they do not depend on the caller's object later. AddressButton ties a caption to a web address;
 * the two submission buttons open a mail instead. LinksPage also collects its buttons in one
 * vector, in the order it creates them.
 */
#include "app/web_pages.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/form_widgets.h"
#include "app/pictures.h"
#include "browser/web_links.h"

namespace hf::app {
namespace {

QLabel* Picture(const QString& caption, int width, int height, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(PagePicture(caption, width, height));
  return l;
}

// The handler holds a copy of the address, because the caller's string may be gone long before a
// click, as in LinksPage, where addresses are locals of the constructor. The button is also the
// connection's context, so the handler goes away with it.
QPushButton* AddressButton(const QString& caption, const QString& hint, const std::string& address,
                           QWidget* parent) {
  QPushButton* b = FlatButton(caption, hint, parent);
  QObject::connect(b, &QPushButton::clicked, b, [address] { OpenWebAddress(address); });
  return b;
}

}  // namespace

// Stacks the submission, newsletter and forum frames beside the information frame. Of the three
// buttons, just the submission one depends on the page's state, namely the choice in the combo
// box.
InfoPage::InfoPage(const Settings& settings, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->addWidget(
      InformationFrame("HintForge",
                       {" HintForge-Newsletter                  ", " Submit Cheat or other Information ",
                        " HintForge-Forum                         "},
                       this));
  auto* column = new QVBoxLayout;
  row->addLayout(column, 1);

  QGroupBox* submitFrame = Frame("[ Submit Cheat or other Information ]", this);
  auto* submitColumn = new QVBoxLayout(submitFrame);
  submitColumn->addWidget(ReadOnlyLines({"If you know a cheat, a solution, a hint or other playing ",
                                         "help which is not yet contained in the data base, or if ",
                                         "you wish to complete one, so please deliver it to us. ",
                                         "Your assist will then appear in the next edition of the ",
                                         "monthly being  released magazine and thus in the next ",
                                         "update. Please do also  attach your name or email."},
                                        submitFrame));
  auto* choiceLabel = new QLabel("Your Choice", submitFrame);
  // The label's own font is copied, changed and set back, so just the weight differs.
  QFont bold = choiceLabel->font();
  bold.setBold(true);
  choiceLabel->setFont(bold);
  choice_ = new QComboBox(submitFrame);
  choice_->setEditable(false);
  for (const std::string& item : SubmissionChoices()) choice_->addItem(Q(item));
  // Adding the first item to an empty combo box selects it, so the selection is cleared after the
  // loop, not before. The box then starts blank, with an empty current text.
  choice_->setCurrentIndex(-1);
  submit_ = FlatButton("-[ Submit ]-", "Submit Infos", submitFrame);
  auto* choiceRow = new QHBoxLayout;
  choiceRow->addWidget(choiceLabel);
  choiceRow->addWidget(choice_, 1);
  choiceRow->addWidget(submit_);
  submitColumn->addLayout(choiceRow);
  column->addWidget(submitFrame);

  QGroupBox* newsletter = Frame("[ HintForge-Newsletter ]", this);
  auto* newsletterColumn = new QVBoxLayout(newsletter);
  newsletterColumn->addWidget(ReadOnlyLines(
      {"The HintForge-DataBase Newsletter is the best ", "way  to keep up to date with what's new on our ",
       "Freeware Software. Get the latest news about ", "the HintForge-DataBase and new Versions. ", "",
       "Delivered fresh and piping hot to your inbox."},
      newsletter));
  subscribe_ = AddressButton("Subscribe", "Subscribe to Newsletter", settings.NewsletterUrl(), newsletter);
  // With an alignment the button keeps its preferred width instead of being stretched across the
  // frame.
  newsletterColumn->addWidget(subscribe_, 0, Qt::AlignRight);
  column->addWidget(newsletter);

  QGroupBox* forum = Frame("[ HintForge-Forum ]", this);
  auto* forumColumn = new QVBoxLayout(forum);
  forumColumn->addWidget(ReadOnlyLines(
      {"This Forum is dedicated to bringing gamers from", "all around the globe to one destination where ",
       "they can talk about Pc-Games with other gamers ", "like yourself."},
      forum));
  forum_ = AddressButton("Forum", "CheatsForum", settings.ForumUrl(), forum);
  forumColumn->addWidget(forum_, 0, Qt::AlignRight);
  column->addWidget(forum);

  TightenMargins(this);
  // The choice is read at click time, so the mail follows the current selection; with none made,
  // an empty string is passed. The settings are captured by copy, since the constructor's
  // reference may not last until the click.
  connect(submit_, &QPushButton::clicked, this,
          [this, settings] { OpenSubmissionMail(settings, choice_->currentText().toStdString()); });
}

// The grid has two columns: the news line and the download frame span both, and the picture and
// the info text share the row between them.
NewsPage::NewsPage(const Settings& settings, QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  QGroupBox* news = Frame("[ Hintforge news ]", this);
  (new QVBoxLayout(news))->addWidget(new QLabel(" HintForge Database 2010  version 1.0 ", news));
  grid->addWidget(news, 0, 0, 1, 2);

  QGroupBox* edition = Frame("[ HintForge-Database 2010 ]", this);
  (new QVBoxLayout(edition))->addWidget(Picture("HintForge-DataBase 2010", 260, 200, edition));
  grid->addWidget(edition, 1, 0);

  QGroupBox* info = Frame("[ Info ]", this);
  QPlainTextEdit* text = ReadOnlyLines(
      {"HintForge-DataBase 2010 collects the cheats, hints and walkthroughs of",
       "the last thirteen years of PC and console games in one database.", "",
       "What it offers:", " - PC cheats, PC walkthroughs and console cheats in one program",
       " - a title search that finds as you type", " - save, print and mail every entry",
       " - the monthly issue transferred with one button", " - a password-protected single-file database", "",
       "Released in January 2010; the monthly issues keep it up to date."},
      info);
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Lifts the height limits on the text box: with no minimum and Qt's largest allowed maximum, its
  // height can follow the grid row, and the scroll bar reaches the lines that do not fit.
  text->setMinimumHeight(0);
  text->setMaximumHeight(QWIDGETSIZE_MAX);
  (new QVBoxLayout(info))->addWidget(text);
  grid->addWidget(info, 1, 1);

  QGroupBox* download = Frame("[ Download ]", this);
  auto* downloadRow = new QHBoxLayout(download);
  // The pictures go in before the button, so they come first in the row, in caption order.
  for (const char* caption : {"Free", "2010", "Download"})
    downloadRow->addWidget(Picture(caption, 80, 60, download));
  download_ = AddressButton("-[ Download Hintforge-Database 2010 ]-", "Download", settings.DownloadPageUrl(),
                            download);
  downloadRow->addWidget(download_);
  grid->addWidget(download, 2, 0, 1, 2);
  TightenMargins(this);
}

// The middle and right columns have the same stretch and share spare width. buttons_ is filled in
// step with the layout, so moving a frame means moving its push_back too, or Buttons() loses its
// order.
LinksPage::LinksPage(const Settings& settings, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->addWidget(InformationFrame(
      "HintForge",
      {" HintForge Network ", " Freeware Files                     ", " Chip Online               ",
       " Links                         ", " Submit a link             "},
      this));
  auto* middle = new QVBoxLayout;
  row->addLayout(middle, 1);

  QGroupBox* network = Frame("[ HintForge Network ]", this);
  auto* networkColumn = new QVBoxLayout(network);
  for (const WebButton& b : LinksNetworkButtons(settings)) {
    buttons_.push_back(AddressButton(Q(b.caption), Q(b.caption), b.address, network));
    networkColumn->addWidget(buttons_.back());
  }
  middle->addWidget(network);

  WebLink freeware = settings.FreewarePortal(), magazine = settings.MagazineDownloadPage();
  // The literals decay to const char*, so both pairs have one type despite captions of different
  // length, as a braced list in a range loop requires. Each pass copies its pair, and
  // AddressButton copies the address again for the click.
  for (auto [caption, address] :
       {std::pair{"Freeware Files", freeware.url}, std::pair{"Chip Online", magazine.url}}) {
    QGroupBox* frame = Frame(QString("[ %1 ]").arg(caption), this);
    auto* frameRow = new QHBoxLayout(frame);
    frameRow->addWidget(Picture(caption, 90, 50, frame));
    buttons_.push_back(AddressButton(caption, caption, address, frame));
    frameRow->addWidget(buttons_.back());
    middle->addWidget(frame);
  }
  middle->addStretch();

  auto* right = new QVBoxLayout;
  row->addLayout(right, 1);
  QGroupBox* links = Frame("[ Links ]", this);
  auto* linksColumn = new QVBoxLayout(links);
  linksColumn->setSpacing(2);
  for (const WebButton& b : GameHelpButtons(settings)) {
    buttons_.push_back(AddressButton(Q(b.caption), Q(b.caption), b.address, links));
    linksColumn->addWidget(buttons_.back());
  }
  right->addWidget(links);
  QGroupBox* submit = Frame("[ Links ]", this);
  QPushButton* submitLink = FlatButton("Submit a link ", "Submit a link", submit);
  // Unlike the mail of InfoPage, the subject here is a constant, so the handler needs the settings
  // alone.
  connect(submitLink, &QPushButton::clicked, this,
          [settings] { OpenSubmissionMail(settings, kSubmitLinkSubject); });
  // Added by hand, because this button does not come from AddressButton; as the last one pushed it
  // is Buttons().back().
  buttons_.push_back(submitLink);
  (new QVBoxLayout(submit))->addWidget(submitLink);
  right->addWidget(submit);
  TightenMargins(this);
}

}  // namespace hf::app
