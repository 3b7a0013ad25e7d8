/*
 * Builds the form for mailing one entry and passes its contents to SendEntry. The title is read
 * from the dataset when the dialog is built, the entry's text when Send is pressed. The dataset is
 * held by reference, so it must outlive the dialog and stay on the same record while the dialog is
 * open. What SendEntry returns decides the status text, whether an error box follows and whether
 * the dialog closes.
 */
#include "app/send_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/form_widgets.h"
#include "app/handler_guard.h"
#include "app/prompts.h"
#include "browser/send_to_friend.h"
#include "common/code_page.h"

namespace hf::app {
namespace {

// Gives an empty string for a closed or empty dataset, where there is no current record to read,
// so the dialog can still be built and shown.
std::string CurrentField(TDataSet& dataSet, const char* name) {
  if (!dataSet.Active() || dataSet.IsEmpty()) return "";
  return dataSet.FieldByName(name).AsString();
}

}  // namespace

SendDialog::SendDialog(AppContext& context, IssueKind source, TDataSet& dataSet, QWidget* parent)
    : QDialog(parent), context_(context), source_(source), dataSet_(dataSet) {
  setWindowTitle(" Send Cheat to a friend");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  QGroupBox* entry = Frame(" Send Cheat ", this);
  title_ = new QLineEdit(entry);
  title_->setReadOnly(true);
  (new QVBoxLayout(entry))->addWidget(title_);

  QGroupBox* address = Frame("", this);
  email_ = new QLineEdit(address);
  subject_ = new QLineEdit(kSendSubject, address);
  auto* form = new QFormLayout(address);
  form->addRow("Email:", email_);
  form->addRow("Subject:", subject_);

  QGroupBox* options = Frame(" Options ", this);
  auto* statusBar = new QStatusBar(options);
  statusBar->setSizeGripEnabled(false);
  status_ = new QLabel(statusBar);
  status_->setMinimumWidth(50);
  statusBar->addWidget(status_, 1);
  send_ = FlatButton(" Send ", "Send to a friend", options);
  close_ = FlatButton("Close", " Close", options);
  auto* row = new QHBoxLayout(options);
  row->addWidget(statusBar, 1);
  row->addWidget(send_);
  row->addWidget(close_);

  auto* column = new QVBoxLayout(this);
  column->addWidget(entry);
  column->addWidget(address);
  column->addWidget(options);

  TightenMargins(this);
  FixSizeAtLeast(this, QSize(376, 253));
  // The field holds text in the system code page while Qt wants Unicode; without the conversion,
  // characters beyond ASCII would come out wrong.
  title_->setText(Q(SystemCodePage().ToUtf8(CurrentField(dataSet_, "Titel"))));
  status_->setText(" ");
  // The address is what the user types first; the title beside it is read-only.
  email_->setFocus();
  // Only the button's click goes through Guarded; code that calls SendClicked directly must deal
  // with exceptions itself.
  connect(send_, &QPushButton::clicked, this, [this] { Guarded(context_, this, [this] { SendClicked(); }); });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

void SendDialog::SendClicked() {
  SendForm form{email_->text().toStdString(), subject_->text().toStdString(), title_->text().toStdString()};
  // The text is passed on as the dataset holds it, without the conversion the title gets. The
  // callback lets SendEntry raise the error box while it is still running, before there is a
  // result to look at.
  SendResult result = SendEntry(form, CurrentField(dataSet_, "TEXT"), context_.attachmentDir,
                                context_.settings.ProductSiteUrl(),
                                [this] { context_.prompts->Message(this, "Error", kSendErrorText, true); });
  status_->setText(Q(result.status));
  if (!result.errorMessage.empty())
    context_.prompts->Message(this, kApplicationTitle, Q(result.errorMessage), true);
  // When SendEntry does not ask to close, the dialog stays open with the address as typed, so the
  // user can correct it and press Send again.
  if (result.closeDialog) {
    email_->clear();
    accept();
  }
}

}  // namespace hf::app
