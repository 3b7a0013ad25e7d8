/*
 * Builds two fixed-size message windows from the same parts: a captioned frame holding a centred
 * read-only text above a flat button that accepts the dialog. Each constructor creates the frame
 * first, because the text and the button are its children. Margins are tightened and the size
 * fixed only after the layouts are complete, since both steps work on the finished layouts.
 */
#include "app/about_dialogs.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/form_widgets.h"

namespace hf::app {
namespace {

QTextEdit* CentredText(QWidget* parent) {
  auto* t = new QTextEdit(parent);
  t->setReadOnly(true);
  t->setAlignment(Qt::AlignCenter);
  return t;
}

// One paragraph per line, empty lines included, each centred.
void CentreLines(QTextEdit* t, const QStringList& lines) {
  t->setPlainText(lines.join('\n'));
  QTextCursor all(t->document());
  // The selection covers the whole document, so the merge reaches every paragraph; the editor's
  // own setAlignment changes only the paragraph at its cursor.
  all.select(QTextCursor::Document);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  all.mergeBlockFormat(centred);
}

}  // namespace

AboutDialog::AboutDialog(const Settings& settings, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Hintforge");
  // This call replaces the whole set of window flags, so the title bar offers just what is listed
  // here.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  QGroupBox* frame = Frame("[ About ]", this);
  text_ = CentredText(frame);
  CentreLines(text_, {"", "HintForge 02.2010", "the monthly issue of HintForge-DataBase", "",
                      "PC cheats, PC walkthroughs and console cheats,",
                      "ready for your copy of HintForge-DataBase.", "", Q(settings.ProductSiteUrl()),
                      Q(settings.SiblingService(1).url), Q(settings.SiblingService(2).url)});
  close_ = FlatButton("Close", " Close ", frame);
  auto* inner = new QVBoxLayout(frame);
  inner->addWidget(text_);
  inner->addWidget(close_, 0, Qt::AlignHCenter);
  (new QVBoxLayout(this))->addWidget(frame);
  TightenMargins(this);
  // The larger value wins in each direction: a layout needing 380 by 200 gives a window of 380 by
  // 260.
  FixSizeAtLeast(this, QSize(360, 260));
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

CreditsDialog::CreditsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(" Credits ");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  QGroupBox* frame = Frame("[ Credits ] ", this);
  text_ = CentredText(frame);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  CentreLines(text_, {"", "and much more..."});
  close_ = FlatButton("-[ close ]-", "", frame);
  auto* inner = new QVBoxLayout(frame);
  inner->addWidget(text_);
  inner->addWidget(close_, 0, Qt::AlignHCenter);
  (new QVBoxLayout(this))->addWidget(frame);
  TightenMargins(this);
  FixSizeAtLeast(this, QSize(320, 240));
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace hf::app
