// What the window tests share: prompts that answer from a script and record
// what was asked, and a program started on a small issue in a temporary
// folder. No dialog blocks: modal dialogs are handed to a callback instead.
#pragma once

#include <QDialog>
#include <QPrinter>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/program.h"
#include "app/prompts.h"
#include "support/temp_dir.h"

namespace hf::app::test {

class ScriptedPrompts : public Prompts {
 public:
  struct ShownMessage {
    QString caption;
    QString text;
    bool error;
  };
  struct SaveRequest {
    QString folder;
    QString initialName;
    QString filter;
    QString suffix;
  };

  std::optional<QString> SaveFileName(QWidget*, const QString& folder, const QString& initialName,
                                      const QString& filter, const QString& suffix) override {
    saveRequests.push_back({folder, initialName, filter, suffix});
    if (saveAnswers.empty()) return std::nullopt;
    QString answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
  }
  bool ChoosePrinter(QWidget*, QPrinter& printer) override {
    ++printDialogs;
    if (pdfPath.isEmpty()) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    return true;
  }
  void Message(QWidget*, const QString& caption, const QString& text, bool error) override {
    messages.push_back({caption, text, error});
  }
  void RunModal(QDialog& dialog) override {
    modalTitles << dialog.windowTitle();
    if (onModal) onModal(dialog);
  }
  bool Confirm(QWidget*, const QString&, const QString& text) override {
    questions << text;
    return confirmAnswer;
  }

  std::deque<QString> saveAnswers;  // the save dialog's answers in turn; none left: cancel
  std::vector<SaveRequest> saveRequests;
  QString pdfPath;  // empty: the print dialog is cancelled
  int printDialogs = 0;
  std::vector<ShownMessage> messages;
  QStringList modalTitles;
  std::function<void(QDialog&)> onModal;
  QStringList questions;      // asked through Confirm
  bool confirmAnswer = true;  // Confirm's answer
};

// A program on an issue written into a temporary folder: PC cheats "Alpha",
// "Abacus", "Bravo" (Bravo's text a rich-text document), walkthroughs "Walk One",
// console cheats "Doom" (PS2) and "Dr. Mario" (no system).
class AppFixture {
 public:
  // `prepare` may change the issue's files before the program starts.
  explicit AppFixture(Settings settings = DefaultSettings(),
                      const std::function<void(const std::string& issueDir)>& prepare = {});
  static Settings DefaultSettings();

  ScriptedPrompts prompts;
  hf::test::TempDir dir;
  std::unique_ptr<Program> program;
  bool started = false;
};

inline constexpr const char* kBravoRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Press {\\b F10} twice\\par}";

}  // namespace hf::app::test
