/*
 * Keeps a title grid, an entry viewer and one dataset's current record in step, and exports the
 * shown entry. The dataset's position decides: a row picked in the grid is sent to the dataset,
 * and the model's OnCurrentMoved then leads to CurrentMoved, which sets the selection and loads
 * the viewer. Search and reset move the dataset and rely on that same path. Save and print take
 * their text from the viewer, so they export what is shown there. The flag following_ marks
 * selection changes the page makes itself, which would otherwise be sent back to the dataset.
 */
#include "app/issue_view_page.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPrinter>
#include <QStandardPaths>
#include <QTextDocument>
#include <QVBoxLayout>
#include <memory>

#include "app/about_dialogs.h"
#include "app/form_widgets.h"
#include "app/handler_guard.h"
#include "app/pictures.h"
#include "app/prompts.h"
#include "app/send_dialog.h"
#include "browser/entry_file.h"
#include "common/code_page.h"
#include "issue/issue_views.h"
#include "platform/richtext/composed_text.h"

namespace hf::app {
namespace {

struct ViewLayout {
  std::vector<GridColumn> columns;
  const char* save;
  const char* print;
  const char* printHint;
};

ViewLayout LayoutOf(IssueKind kind) {
  switch (kind) {
    case IssueKind::kPc:
      return {{{"Titel", "PC Cheat Title", 242}}, "-[  Save Cheat ]-", "-[ Print Cheat ]-", "Print Cheat"};
    case IssueKind::kWalk:
      return {{{"Titel", "PC WalkthroughsTitle", 243}},
              "-[  Save Walk ]-",
              "-[ Print Walk ]-",
              "Print Walkthrough"};
    case IssueKind::kConsole:
      break;
  }
  // The console layout stands after the switch, so a kind outside the three cases gets it too and
  // no path ends without a return.
  return {{{"Titel", "Console Title", 171}, {"System", "System", 96}},
          "-[  Save Cheat ]-",
          "-[ Print Cheat ]-",
          "Print Cheat"};
}

// The resolution the composed text is laid out at before it is scaled to
// the printer's page, that of the screen the text boxes are made for.
constexpr int kLayoutDpi = 96;

// Where the save dialog opens: the folder the user last saved to, at first
// the user's documents folder (or home). Never the issue's folder, which is
// usually installed where the user cannot write.
QString SaveFolder(const AppContext& context) {
  if (!context.saveFolder.empty()) return Q(context.saveFolder);
  // The platform can name a documents folder that does not exist, hence the check before it is
  // offered.
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir(documents).exists() ? documents : QDir::homePath();
}

// Gives empty text for a closed or empty dataset, so FieldByName is reached only when there is a
// record. The text is not converted here; SaveClicked turns the title into UTF-8 itself.
std::string CurrentText(TDataSet& dataSet, const char* field) {
  if (!dataSet.Active() || dataSet.IsEmpty()) return "";
  return dataSet.FieldByName(field).AsString();
}

}  // namespace

IssueViewPage::IssueViewPage(AppContext& context, IssueKind kind, TDataSet& dataSet, QWidget* parent)
    : QWidget(parent), context_(context), kind_(kind), dataSet_(dataSet) {
  ViewLayout layout = LayoutOf(kind);

  reset_ = new QToolButton(this);
  reset_->setIcon(ResetPicture(16));
  reset_->setToolTip("Reset");
  search_ = new QLineEdit(this);
  model_ = new DatasetTableModel(dataSet, layout.columns, this);
  grid_ = new QTableView(this);
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setShowGrid(true);
  HandCursorWhileEnabled(grid_);
  HandCursorWhileEnabled(grid_->viewport());
  grid_->verticalHeader()->setVisible(false);
  grid_->verticalHeader()->setDefaultSectionSize(18);
  grid_->setStyleSheet("QTableView { selection-background-color: #3d5a80; selection-color: white; }");
  for (size_t i = 0; i < layout.columns.size(); ++i) grid_->setColumnWidth(int(i), layout.columns[i].width);
  // Keys go to the grid widget itself, so the filter sits there and not on the viewport; clicks
  // are taken from the clicked signal.
  grid_->installEventFilter(this);

  save_ = FlatButton(layout.save, "Save as *.Txt", this);
  print_ = FlatButton(layout.print, layout.printHint, this);
  send_ = FlatButton("-[ Send2friend ]-", "Send Cheat", this);
  credits_ = FlatButton("-[ Credits ]-", "Credits", this);
  viewer_ = new EntryViewer(this);
  exportBox_ = new QTextEdit(this);
  exportBox_->setFrameShape(QFrame::NoFrame);
  exportBox_->hide();

  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(reset_);
  searchRow->addWidget(search_);
  auto* left = new QVBoxLayout;
  left->addLayout(searchRow);
  left->addWidget(grid_);
  auto* toolbar = new QHBoxLayout;
  for (QPushButton* b : {save_, print_, send_, credits_}) toolbar->addWidget(b);
  toolbar->addStretch();
  auto* right = new QVBoxLayout;
  right->addLayout(toolbar);
  right->addWidget(viewer_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  // The left side is fixed at the columns' widths plus 32 pixels: 242 + 4 + 28 = 274 for PC
  // cheats, 171 + 96 + 4 + 28 = 299 for the console. The right side has the stretch and takes the
  // rest.
  int gridWidth = 4;
  for (const GridColumn& c : layout.columns) gridWidth += c.width;
  auto* leftBox = new QWidget(this);
  leftBox->setLayout(left);
  leftBox->setFixedWidth(gridWidth + 28);
  left->setContentsMargins(0, 0, 0, 0);
  row->addWidget(leftBox);
  row->addLayout(right, 1);

  // Every handler that reaches the dataset runs guarded: an engine error is
  // shown in the error box and the window goes on.
  auto guard = [this](void (IssueViewPage::*handler)()) {
    // The member pointer is captured by value because the returned lambda lives on in the
    // connection after `guard` is gone.
    return [this, handler] { Guarded(context_, this, [&] { (this->*handler)(); }); };
  };
  connect(search_, &QLineEdit::textChanged, this,
          [this](const QString& text) { Guarded(context_, this, [&] { SearchChanged(text); }); });
  connect(reset_, &QToolButton::clicked, this, guard(&IssueViewPage::ResetClicked));
  connect(save_, &QPushButton::clicked, this, guard(&IssueViewPage::SaveClicked));
  connect(print_, &QPushButton::clicked, this, guard(&IssueViewPage::PrintClicked));
  connect(send_, &QPushButton::clicked, this, guard(&IssueViewPage::SendClicked));
  connect(credits_, &QPushButton::clicked, this, guard(&IssueViewPage::CreditsClicked));
  // This also fires for the selection CurrentMoved sets; following_ is true then, and the move is
  // not sent back to the dataset. An invalid index, as after clearing the selection, moves
  // nothing.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (!following_ && current.isValid())
              Guarded(context_, this, [&] { model_->Rows().MoveTo(current.row()); });
          });
  // The press has already changed the current row when clicked arrives on release, so the report
  // comes after the move.
  connect(grid_, &QTableView::clicked, this, [this] { ReportGridInput(GridInput::kClick); });
  model_->OnCurrentMoved = [this](int row) { CurrentMoved(row); };
  model_->OnReadError = [this](const std::string& message) {
    context_.problems.push_back("A title in " + TablePath() + " cannot be read: " + message);
  };
  // No move announces the record the dataset already stands on, so the first selection and text
  // are set by hand, once grid, viewer and callbacks exist.
  CurrentMoved(model_->Rows().CurrentRow());
}

IssueViewPage::~IssueViewPage() {
  // The children are deleted by the base class destructor, after this class's own members are
  // gone. A callback still holding `this` would then run on a half-destroyed page, so the links
  // are cut here first.
  model_->OnCurrentMoved = nullptr;
  model_->OnReadError = nullptr;
  grid_->selectionModel()->disconnect(this);
  grid_->disconnect(this);
}

// Brings selection and viewer to the dataset's record; a negative row means there is none and
// clears the selection.
void IssueViewPage::CurrentMoved(int row) {
  following_ = true;
  if (row >= 0) {
    QModelIndex current = grid_->currentIndex();
    // The column is kept across the move, since SelectedField reads it for the status bar: someone
    // in the console view's second column stays in it when a search jumps to another row.
    int column = current.isValid() ? current.column() : 0;
    grid_->selectionModel()->setCurrentIndex(model_->index(row, column),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid_->scrollTo(model_->index(row, column));
  } else {
    grid_->selectionModel()->clear();
  }
  // Lowered before the text is read, so a failing read cannot leave the page deaf to the user's
  // row changes.
  following_ = false;
  // A text the engine cannot read is shown as its error in the viewer, and
  // the grid stays usable for every other entry.
  try {
    viewer_->ShowEntry(CurrentText(dataSet_, "Text"));
  } catch (const std::exception& e) {
    std::string message = "The text of this entry in " + TablePath() + " cannot be read: " + e.what();
    context_.problems.push_back(message);
    viewer_->ShowUnreadable(message);
  }
}

std::string IssueViewPage::TablePath() const {
  return IssueTablePath(context_.issueDir, IssueCollectionOf(kind_));
}

void IssueViewPage::ReportGridInput(GridInput input) {
  if (OnGridInput) Guarded(context_, this, [&] { OnGridInput(input, SelectedField()); });
}

// Without a current cell the first column counts, which each layout has.
std::string IssueViewPage::SelectedField() const {
  QModelIndex current = grid_->currentIndex();
  size_t column = current.isValid() ? size_t(current.column()) : 0;
  return model_->Columns()[column].field;
}

bool IssueViewPage::eventFilter(QObject* watched, QEvent* event) {
  // The filter runs before the grid handles the event. A press is therefore reported while the old
  // row is still current, and the release reports again after the move. The base class result is
  // returned, so the grid still gets the key.
  if (watched == grid_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
    ReportGridInput(GridInput::kKey);
  return QWidget::eventFilter(watched, event);
}

// The typed text goes from Qt's UTF-16 through UTF-8 into the system code page before it is handed
// to the search.
void IssueViewPage::SearchChanged(const QString& text) {
  SearchTitle(dataSet_, SystemCodePage().FromUtf8(text.toStdString()));
}

void IssueViewPage::ResetClicked() {
  // First() is needed besides the clearing: an edit that is already empty emits no textChanged, so
  // no search would run.
  dataSet_.First();
  search_->clear();
}

// Fills the hidden box from the viewer's text, with CR LF pairs reduced to LF. Printing uses this
// box; the saved file is made from the viewer's text directly.
void IssueViewPage::ComposeExportText() {
  exportBox_->setPlainText(
      Q(ExportText(viewer_->PlainText(), context_.settings.ProductSiteUrl())).replace("\r\n", "\n"));
}

void IssueViewPage::SaveClicked() {
  QString initial = Q(SystemCodePage().ToUtf8(CurrentText(dataSet_, "TITEL")));
  // A file that cannot be written is reported and the dialog offered again.
  while (std::optional<QString> path =
             context_.prompts->SaveFileName(this, SaveFolder(context_), initial, kSaveFilter, kSaveSuffix)) {
    ComposeExportText();
    std::string error =
        SaveEntryDocument(path->toStdString(), viewer_->PlainText(), context_.settings.ProductSiteUrl());
    // An empty error means success. Only then is the folder remembered, so a place that refused
    // the file does not become the next starting point.
    if (error.empty()) {
      exportBox_->document()->setModified(false);
      context_.saveFolder = QFileInfo(*path).absolutePath().toStdString();
      return;
    }
    context_.prompts->Message(this, kApplicationTitle, Q(error), true);
    // The next round proposes the refused path instead of the title; cancelling the dialog ends
    // the loop.
    initial = *path;
  }
}

void IssueViewPage::PrintClicked() {
  QPrinter printer;
  if (!context_.prompts->ChoosePrinter(this, printer)) return;
  ComposeExportText();
  printer.setDocName("");
  // Laid out on the printer's printable page, the document is printed as it
  // stands: an unpaginated one would get page numbers added.
  std::unique_ptr<QTextDocument> pages(exportBox_->document()->clone());
  // The page size is set on a clone, so the box keeps its own layout. At 96 dots per inch a
  // printable area of 8 by 10 inches becomes 768 by 960 units.
  pages->setPageSize(printer.pageLayout().paintRectPixels(kLayoutDpi).size());
  pages->print(&printer);
  if (printer.printerState() == QPrinter::Error)
    context_.prompts->Message(this, kApplicationTitle, "Printing failed: the printer reported an error.",
                              true);
}

void IssueViewPage::SendClicked() {
  SendDialog dialog(context_, kind_, dataSet_, this);
  context_.prompts->RunModal(dialog);
}

void IssueViewPage::CreditsClicked() {
  CreditsDialog dialog(this);
  context_.prompts->RunModal(dialog);
}

}  // namespace hf::app
