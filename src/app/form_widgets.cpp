#include "app/form_widgets.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/pictures.h"

namespace hf::app {
namespace {

// Follows the enabled state of the widget it watches with the cursor.
class HandCursorFilter : public QObject {
 public:
  explicit HandCursorFilter(QWidget* widget) : QObject(widget), widget_(widget) { Follow(); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::EnabledChange) Follow();
    return QObject::eventFilter(watched, event);
  }

 private:
  void Follow() { widget_->setCursor(widget_->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor); }

  QWidget* widget_;
};

// The margins inside a frame and around a window's or page's contents, and
// the room between their parts.
const QMargins kFrameMargins(4, 3, 4, 3);
const QMargins kRootMargins(3, 3, 3, 3);
constexpr int kSpacing = 3;

// The focus frame replaces the plain border at the same outer size, so a
// button does not move when it takes the focus.
constexpr char kFlatButtonStyle[] =
    "QPushButton { color: white; background: #3d5a80; border: 1px solid #1b2a4a; padding: 3px 2px; }"
    "QPushButton:hover { background: #4f74a3; }"
    "QPushButton:pressed { background: #1b2a4a; }"
    "QPushButton:focus { border: 2px dotted #f2a541; padding: 2px 1px; }"
    "QPushButton:disabled { color: #a3acb9; background: #66768c; border: 1px solid #66768c; }";

}  // namespace

QPushButton* FlatButton(const QString& caption, const QString& hint, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setFlat(true);
  b->setAutoDefault(false);
  b->setToolTip(hint);
  b->setAutoFillBackground(true);
  b->setStyleSheet(kFlatButtonStyle);
  HandCursorWhileEnabled(b);
  return b;
}

void HandCursorWhileEnabled(QWidget* widget) {
  widget->installEventFilter(new HandCursorFilter(widget));
}

QGroupBox* Frame(const QString& caption, QWidget* parent) {
  return new QGroupBox(caption, parent);
}

QGroupBox* InformationFrame(const QString& pictureCaption, const QStringList& strips, QWidget* parent) {
  QGroupBox* frame = Frame("[ HintForge Information ]", parent);
  auto* column = new QVBoxLayout(frame);
  auto* picture = new QLabel(frame);
  picture->setPixmap(PagePicture(pictureCaption, 150, 110));
  column->addWidget(picture);
  for (const QString& s : strips) {
    auto* l = new QLabel(s, frame);
    l->setStyleSheet("QLabel { color: white; background: #1b2a4a; padding: 2px; }");
    column->addWidget(l);
  }
  column->addStretch();
  column->setContentsMargins(kFrameMargins);
  // About 190 pixels wide, or wider where the strips need it: a minimum in
  // the layout, not on the frame, which would let a layout squeeze the strips.
  column->addSpacerItem(new QSpacerItem(186 - kFrameMargins.left() - kFrameMargins.right(), 0,
                                        QSizePolicy::Fixed, QSizePolicy::Minimum));
  frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return frame;
}

void TightenMargins(QWidget* root) {
  if (QLayout* layout = root->layout()) {
    layout->setContentsMargins(kRootMargins);
    layout->setSpacing(kSpacing);
  }
  for (QGroupBox* frame : root->findChildren<QGroupBox*>())
    if (QLayout* layout = frame->layout()) layout->setContentsMargins(kFrameMargins);
}

void FixSizeAtLeast(QWidget* window, QSize described) {
  window->setFixedSize(described.expandedTo(window->minimumSizeHint()));
}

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
  t->setPlainText(lines.join('\n'));
  // The size the lines need in the font the widget has, so that no line is
  // cut at any font size or scale: the widest line, every line's height, the
  // document's margins on both sides, and a pixel of rounding per line.
  QFontMetrics metrics(small);
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  int margins = 2 * int(std::ceil(t->document()->documentMargin())) + 2 * t->frameWidth();
  t->setMinimumWidth(widest + margins + 2);
  t->setFixedHeight(int(lines.size()) * (metrics.lineSpacing() + 1) + margins + 2);
  return t;
}

}  // namespace hf::app
