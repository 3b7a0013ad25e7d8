// The two plain message windows: About (`TForm2`, caption "Hintforge", a
// frame "[ About ]" with a centred read-only text and "Close") and Credits
// (`TForm3`, caption " Credits ", a frame "[ Credits ] " with a centred
// rich-text box and "-[ close ]-"). Each is created for one use, shown
// modally and destroyed; its button closes it.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTextEdit>

#include "platform/settings.h"

namespace hf::app {

class AboutDialog : public QDialog {
 public:
  AboutDialog(const Settings& settings, QWidget* parent = nullptr);
  QTextEdit* Text() const { return text_; }
  QPushButton* CloseButton() const { return close_; }

 private:
  QTextEdit* text_;
  QPushButton* close_;
};

class CreditsDialog : public QDialog {
 public:
  explicit CreditsDialog(QWidget* parent = nullptr);
  QTextEdit* Text() const { return text_; }
  QPushButton* CloseButton() const { return close_; }

 private:
  QTextEdit* text_;
  QPushButton* close_;
};

}  // namespace hf::app
