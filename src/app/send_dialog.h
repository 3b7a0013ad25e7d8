// The Send dialog (`Tsend`, " Send Cheat to a friend"): mails the current
// entry of one view to an address the user types. Created by a view's
// "-[ Send2friend ]-" for one use; the steps are SendEntry's. It opens with
// the keyboard focus in the "Email:" field.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/app_context.h"
#include "dataset/data_set.h"
#include "issue/issue_tables.h"

namespace hf::app {

class SendDialog : public QDialog {
 public:
  // `source` is the view the dialog serves (SendSource 1, 2 or 3).
  SendDialog(AppContext& context, IssueKind source, TDataSet& dataSet, QWidget* parent = nullptr);

  QLineEdit* TitleField() const { return title_; }
  QLineEdit* EmailField() const { return email_; }
  QLineEdit* SubjectField() const { return subject_; }
  QLabel* StatusPanel() const { return status_; }
  QPushButton* SendButton() const { return send_; }
  QPushButton* CloseButton() const { return close_; }
  IssueKind Source() const { return source_; }

  void SendClicked();

 private:
  AppContext& context_;
  IssueKind source_;
  TDataSet& dataSet_;
  QLineEdit* title_;
  QLineEdit* email_;
  QLineEdit* subject_;
  QLabel* status_;
  QPushButton* send_;
  QPushButton* close_;
};

}  // namespace hf::app
