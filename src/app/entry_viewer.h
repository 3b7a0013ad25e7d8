// The read-only viewer of a view: shows an entry's Text, a rich-text
// document formatted (read by the project's RTF reader), any other text as
// plain text in the fixed-pitch font ("Courier New", 8 points). Its context
// menu offers "copy" (the selection to the clipboard) and "Select all".
#pragma once

#include <QTextEdit>
#include <string>

#include "platform/richtext/rich_text_document.h"

namespace hf::app {

class EntryViewer : public QTextEdit {
 public:
  explicit EntryViewer(QWidget* parent = nullptr);

  // Shows an entry text (code-page bytes).
  void ShowEntry(const std::string& codePageText);
  // Shows, in place of a text that cannot be read, why (UTF-8); the viewer
  // then holds no entry text to save, print or send.
  void ShowUnreadable(const std::string& message);
  // The shown text without formatting, lines separated by CR LF.
  std::string PlainText() const { return plainText_; }
  // The context menu's two actions, in order.
  QAction* CopyAction() const { return copy_; }
  QAction* SelectAllAction() const { return selectAll_; }

 private:
  void ShowDocument(const RichTextDocument& doc);

  QAction* copy_;
  QAction* selectAll_;
  std::string plainText_;
};

}  // namespace hf::app
