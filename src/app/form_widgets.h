// The building blocks the windows share: flat buttons (white text on
// coloured ground, captions kept with their blanks), captioned frames and
// read-only texts shown line by line without word wrap.
//
// A flat button is never a dialog's default button unless a window makes it
// one (so Return in a search field presses nothing), draws the keyboard
// focus, and looks disabled when it is: greyed, without the hand cursor.
#pragma once

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>

namespace hf::app {

QPushButton* FlatButton(const QString& caption, const QString& hint, QWidget* parent = nullptr);
QGroupBox* Frame(const QString& caption, QWidget* parent = nullptr);
// The pages' left-hand "[ HintForge Information ]" frame: a picture with
// `pictureCaption` above caption strips, as wide as its widest strip.
QGroupBox* InformationFrame(const QString& pictureCaption, const QStringList& strips,
                            QWidget* parent = nullptr);
// Tightens the margins and spacing of `root`'s layout and of every frame in
// it, so the described window sizes hold the captions with their blanks.
// Call once its layouts are complete.
void TightenMargins(QWidget* root);
// Fixes a window's size at `described`, or larger where its contents need
// more (bigger fonts): call once its layout is complete.
void FixSizeAtLeast(QWidget* window, QSize described);
// A read-only text of `lines`, one per line, no word wrap, no border, at
// least wide and high enough to show every line whole in its font.
QPlainTextEdit* ReadOnlyLines(const QStringList& lines, QWidget* parent = nullptr);
// Gives `widget` the hand cursor while it is enabled and the ordinary arrow
// while it (or a window holding it) is disabled.
void HandCursorWhileEnabled(QWidget* widget);
// The UTF-8 text of a std::string.
inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace hf::app
