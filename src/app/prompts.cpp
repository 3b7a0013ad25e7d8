/*
 * Puts the windows' questions to the user through Qt's dialogs, or, in the console variant, prints
 * messages to standard error. The Qt dialogs block their caller while a nested event loop runs, so
 * other handlers can run before a call returns.
 */
#include "app/prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <cstdio>

namespace hf::app {

std::optional<QString> QtPrompts::SaveFileName(QWidget* parent, const QString& folder,
                                               const QString& initialName, const QString& filter,
                                               const QString& suffix) {
  QFileDialog dialog(parent, QString(), folder);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(filter);
  // With the suffix "txt", a typed "hints" comes back as "hints.txt".
  dialog.setDefaultSuffix(suffix);
  dialog.selectFile(initialName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

// The dialog works on the caller's printer, so the user's choices are in `printer` when this
// returns true.
bool QtPrompts::ChoosePrinter(QWidget* parent, QPrinter& printer) {
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

void QtPrompts::Message(QWidget* parent, const QString& caption, const QString& text, bool error) {
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text, QMessageBox::Ok,
                  parent);
  box.exec();
}

void QtPrompts::RunModal(QDialog& dialog) {
  dialog.exec();
}

bool QtPrompts::Confirm(QWidget* parent, const QString& caption, const QString& text) {
  // Anything but Yes, closing the box included, gives false.
  return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void ConsolePrompts::Message(QWidget*, const QString& caption, const QString& text, bool error) {
  std::fprintf(stderr, "%s%s: %s\n", error ? "error: " : "", qPrintable(caption), qPrintable(text));
}

}  // namespace hf::app
