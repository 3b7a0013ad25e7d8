#include "app/form_widgets.h"

namespace hf::app {

QPushButton* FlatButton(const QString& caption, const QString& hint, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setFlat(true);
  b->setToolTip(hint);
  b->setCursor(Qt::PointingHandCursor);
  b->setAutoFillBackground(true);
  b->setStyleSheet(
      "QPushButton { color: white; background: #3d5a80; border: 1px solid #1b2a4a; padding: 3px 6px; }"
      "QPushButton:hover { background: #4f74a3; }"
      "QPushButton:pressed { background: #1b2a4a; }");
  return b;
}

QGroupBox* Frame(const QString& caption, QWidget* parent) { return new QGroupBox(caption, parent); }

QPlainTextEdit* ReadOnlyLines(const QStringList& lines, QWidget* parent) {
  auto* t = new QPlainTextEdit(parent);
  t->setReadOnly(true);
  t->setLineWrapMode(QPlainTextEdit::NoWrap);
  t->setFrameShape(QFrame::NoFrame);
  QFont small = t->font();
  small.setPointSize(8);
  t->setFont(small);
  t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  t->setFixedHeight(t->fontMetrics().lineSpacing() * int(lines.size()) + 10);
  t->setPlainText(lines.join('\n'));
  return t;
}

}  // namespace hf::app
