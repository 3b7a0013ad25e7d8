/*
 * Shows an entry's text in a read-only box, formatted or plain depending on what the bytes hold.
 * ShowEntry converts the text, keeps its unformatted form for PlainText(), and then either passes
 * the paragraphs to ShowDocument or sets the text directly. ShowUnreadable uses the same box for a
 * message but empties the kept text, so the message is never taken for an entry.
 */
#include "app/entry_viewer.h"

#include <QAction>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "common/code_page.h"

namespace hf::app {
namespace {

QFont FixedPitchFont() {
  QFont f("Courier New", 8);
  f.setStyleHint(QFont::TypeWriter);
  return f;
}

Qt::Alignment ToQt(ParagraphAlignment a) {
  switch (a) {
    case ParagraphAlignment::kCenter:
      return Qt::AlignHCenter;
    case ParagraphAlignment::kRight:
      return Qt::AlignRight;
    case ParagraphAlignment::kJustify:
      return Qt::AlignJustify;
    case ParagraphAlignment::kLeft:
      break;
  }
  return Qt::AlignLeft;
}

QTextCharFormat ToQt(const TextFormat& f) {
  QTextCharFormat c;
  c.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
  c.setFontItalic(f.italic);
  c.setFontUnderline(f.underline);
  c.setFontStrikeOut(f.strike);
  if (!f.font.empty()) c.setFontFamilies({QString::fromStdString(f.font)});
  // Sizes count half points, so 17 becomes 8.5; dividing by 2.0 keeps the fraction.
  c.setFontPointSize(f.sizeHalfPoints / 2.0);
  if (f.color) c.setForeground(QColor(f.color->red, f.color->green, f.color->blue));
  return c;
}

}  // namespace

EntryViewer::EntryViewer(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFont(FixedPitchFont());
  copy_ = new QAction("copy", this);
  selectAll_ = new QAction("Select all", this);
  connect(copy_, &QAction::triggered, this, &QTextEdit::copy);
  connect(selectAll_, &QAction::triggered, this, &QTextEdit::selectAll);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu lives for one exec call, while its actions belong to the viewer and are reused.
    QMenu menu(this);
    menu.addAction(copy_);
    menu.addAction(selectAll_);
    menu.exec(mapToGlobal(at));
  });
}

void EntryViewer::ShowEntry(const std::string& codePageText) {
  // Conversion comes first: if it throws, the previous entry and its kept text stay as they were.
  RichTextDocument doc = ViewerDocument(codePageText);
  plainText_ = doc.text;
  if (IsRichText(codePageText)) {
    ShowDocument(doc);
  } else {
    // Plain text takes on the editor's current character format, which may still carry the font of
    // an earlier entry.
    setCurrentFont(FixedPitchFont());
    setPlainText(QString::fromStdString(doc.text).replace("\r\n", "\n"));
  }
}

void EntryViewer::ShowUnreadable(const std::string& message) {
  plainText_.clear();
  setCurrentFont(FixedPitchFont());
  setPlainText(QString::fromStdString(message));
}

void EntryViewer::ShowDocument(const RichTextDocument& doc) {
  // The document is filled in one edit block without undo records, so it is
  // laid out once at the end instead of after every run of text.
  QTextDocument* d = document();
  d->setUndoRedoEnabled(false);
  d->clear();
  d->setDefaultFont(FixedPitchFont());
  QTextCursor cursor(d);
  cursor.beginEditBlock();
  bool first = true;
  for (const RichParagraph& p : doc.paragraphs) {
    QTextBlockFormat block;
    block.setAlignment(ToQt(p.alignment));
    // A cleared document still holds one empty block. The first paragraph formats that block and
    // later ones add their own, so three paragraphs give three blocks without a blank one on top.
    if (first)
      cursor.setBlockFormat(block);
    else
      cursor.insertBlock(block);
    first = false;
    // A CR LF inside a run becomes a line separator, which breaks the line within the block; a
    // newline would start another paragraph.
    for (const TextRun& run : p.runs)
      cursor.insertText(
          QString::fromStdString(run.text).replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator)),
          ToQt(run.format));
  }
  cursor.endEditBlock();
}

}  // namespace hf::app
