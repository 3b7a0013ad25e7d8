// The building blocks the windows share: flat buttons (white text on
// coloured ground, captions kept with their blanks), captioned frames and
// read-only texts shown line by line without word wrap.
#pragma once

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>

namespace hf::app {

QPushButton* FlatButton(const QString& caption, const QString& hint, QWidget* parent = nullptr);
QGroupBox* Frame(const QString& caption, QWidget* parent = nullptr);
// A read-only text of `lines`, one per line, no word wrap, no border, high
// enough for its lines.
QPlainTextEdit* ReadOnlyLines(const QStringList& lines, QWidget* parent = nullptr);
// The UTF-8 text of a std::string.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace hf::app
