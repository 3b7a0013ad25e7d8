// One of the main window's three views of the issue: the search row (reset
// button and incremental search edit) above the title grid on the left, the
// toolbar (save, print, send, credits) above the entry viewer on the right,
// and the hidden box in which save and print compose their text.
//
// The grid is a QTableView over a DatasetTableModel; its selected row
// follows the dataset's current record, whoever moves it (search, reset,
// keys, clicks), and the viewer shows that record's Text. Clicks and keys in
// the grid report to the status bar through OnGridInput. Save opens its
// dialog in the folder last saved to, at first the user's documents folder.
//
// Handlers are thin: they call the browser functions (SearchTitle,
// SaveEntryDocument, SendEntry through the Send dialog) and ask the user
// through the context's Prompts. Main thread only.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "app/app_context.h"
#include "app/dataset_table_model.h"
#include "app/entry_viewer.h"
#include "browser/view_status.h"
#include "issue/issue_tables.h"

namespace hf::app {

class IssueViewPage : public QWidget {
 public:
  IssueViewPage(AppContext& context, IssueKind kind, TDataSet& dataSet, QWidget* parent = nullptr);
  // Stops the model and the grid from calling back into the page while its
  // children are torn down.
  ~IssueViewPage() override;

  IssueKind Kind() const { return kind_; }
  TDataSet& DataSet() const { return dataSet_; }
  QLineEdit* SearchEdit() const { return search_; }
  QToolButton* ResetButton() const { return reset_; }
  QTableView* Grid() const { return grid_; }
  DatasetTableModel* Model() const { return model_; }
  EntryViewer* Viewer() const { return viewer_; }
  QTextEdit* ExportBox() const { return exportBox_; }
  QPushButton* SaveButton() const { return save_; }
  QPushButton* PrintButton() const { return print_; }
  QPushButton* SendButton() const { return send_; }
  QPushButton* CreditsButton() const { return credits_; }

  // A click or a key in the grid; the field is that of the selected column.
  std::function<void(GridInput input, const std::string& selectedField)> OnGridInput;

  // The handlers, callable without a click; they let the engines' errors
  // pass (the buttons run them guarded).
  void SearchChanged(const QString& text);
  void ResetClicked();
  void SaveClicked();
  void PrintClicked();
  void SendClicked();
  void CreditsClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CurrentMoved(int row);
  void ReportGridInput(GridInput input);
  std::string TablePath() const;  // the view's table file, for messages
  void ComposeExportText();
  std::string SelectedField() const;

  AppContext& context_;
  IssueKind kind_;
  TDataSet& dataSet_;
  QToolButton* reset_;
  QLineEdit* search_;
  QTableView* grid_;
  DatasetTableModel* model_;
  EntryViewer* viewer_;
  QTextEdit* exportBox_;
  QPushButton* save_;
  QPushButton* print_;
  QPushButton* send_;
  QPushButton* credits_;
  bool following_ = false;  // while the selection follows the dataset
};

// The filter of the save dialog ("Textfiles (txt)|*.txt" in Qt's form) and its
// default extension.
inline constexpr const char* kSaveFilter = "Textfiles (txt) (*.txt)";
inline constexpr const char* kSaveSuffix = "txt";

}  // namespace hf::app
