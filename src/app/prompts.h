// How the windows ask and tell the user: the save and print dialogs, message
// boxes and modal dialogs. The program uses QtPrompts; the window tests put a
// recording stand-in in its place, so no dialog ever blocks a test.
//
//   if (std::optional<QString> path = prompts.SaveFileName(this, folder, title, kSaveFilter, "txt")) ...
//
// Main thread only.
#pragma once

#include <QString>
#include <optional>

class QDialog;
class QPrinter;
class QWidget;

namespace hf::app {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // The save dialog, opened in `folder` with `initialName` preset, `filter`
  // in Qt's form, `suffix` appended to a name typed without one. Nothing
  // when cancelled.
  virtual std::optional<QString> SaveFileName(QWidget* parent, const QString& folder,
                                              const QString& initialName, const QString& filter,
                                              const QString& suffix) = 0;
  // The print dialog on `printer`; false when cancelled.
  virtual bool ChoosePrinter(QWidget* parent, QPrinter& printer) = 0;
  // A message box with one OK button, captioned `caption`; `error` adds the stop icon.
  virtual void Message(QWidget* parent, const QString& caption, const QString& text, bool error) = 0;
  // Shows `dialog` modally until it closes.
  virtual void RunModal(QDialog& dialog) = 0;
  // A question with Yes and No buttons, No the default; true for Yes.
  virtual bool Confirm(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// The real dialogs.
class QtPrompts : public Prompts {
 public:
  std::optional<QString> SaveFileName(QWidget* parent, const QString& folder, const QString& initialName,
                                      const QString& filter, const QString& suffix) override;
  bool ChoosePrinter(QWidget* parent, QPrinter& printer) override;
  void Message(QWidget* parent, const QString& caption, const QString& text, bool error) override;
  void RunModal(QDialog& dialog) override;
  bool Confirm(QWidget* parent, const QString& caption, const QString& text) override;
};

// For runs without a user (`--screenshots`): messages go to standard error,
// every dialog counts as cancelled, and no modal dialog is shown.
class ConsolePrompts : public Prompts {
 public:
  std::optional<QString> SaveFileName(QWidget*, const QString&, const QString&, const QString&,
                                      const QString&) override {
    return std::nullopt;
  }
  bool ChoosePrinter(QWidget*, QPrinter&) override { return false; }
  void Message(QWidget* parent, const QString& caption, const QString& text, bool error) override;
  void RunModal(QDialog&) override {}
  bool Confirm(QWidget*, const QString&, const QString&) override { return false; }
};

}  // namespace hf::app
