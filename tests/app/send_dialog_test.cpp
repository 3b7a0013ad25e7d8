#include "app/send_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include "app/main_window.h"
#include "app_fixture.h"
#include "app_tests.h"
#include "support/stand_in.h"

namespace hf::app::test {

class SendDialogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> f_;
  IssueViewPage* View(IssueKind kind) { return f_->program->Main().View(kind); }

  // Opens the view's Send dialog and runs `use` on it while it is shown.
  void WithSendDialog(IssueKind kind, const std::function<void(SendDialog&)>& use) {
    // Turns true only inside the hook, so a click that opens no dialog fails below instead of
    // passing with nothing checked. A failed cast returns from the hook alone, and the same flag
    // then stops the helper too.
    bool shown = false;
    f_->prompts.onModal = [&](QDialog& dialog) {
      auto* send = dynamic_cast<SendDialog*>(&dialog);
      QVERIFY(send);
      shown = true;
      use(*send);
    };
    QTest::mouseClick(View(kind)->SendButton(), Qt::LeftButton);
    QVERIFY(shown);
  }

 private slots:
  void init() {
    f_ = std::make_unique<AppFixture>();
    QVERIFY(f_->started);
  }
  // It sits among the private slots, but Qt Test runs only slots without parameters, so it is not
  // taken for a test.
  std::string Attachment(const std::string& name) {
    return f_->program->Context().attachmentDir + "/" + name;
  }
  void cleanup() { f_.reset(); }

  void theDialogShowsTheViewsEntry() {
    // The dialog takes its title from the view's current record, so the search has to come before
    // the dialog is opened.
    View(IssueKind::kConsole)->SearchEdit()->setText("dr");
    WithSendDialog(IssueKind::kConsole, [](SendDialog& d) {
      QCOMPARE(d.windowTitle(), QString(" Send Cheat to a friend"));
      QCOMPARE(d.size(), QSize(376, 253));
      QCOMPARE(d.TitleField()->text(), QString("Dr. Mario"));
      QVERIFY(d.TitleField()->isReadOnly());
      QVERIFY(d.EmailField()->text().isEmpty());
      QCOMPARE(d.SubjectField()->text(), QString("New Cheat from HintForge"));
      QCOMPARE(d.StatusPanel()->text(), QString(" "));
      QCOMPARE(d.SendButton()->text(), QString(" Send "));
      QCOMPARE(d.SendButton()->toolTip(), QString("Send to a friend"));
      QCOMPARE(d.CloseButton()->toolTip(), QString(" Close"));
    });
  }

  // The address is typed first: the dialog opens with the focus in "Email:".
  void typingGoesToTheAddress() {
    WithSendDialog(IssueKind::kPc, [](SendDialog& d) {
      // Focus exists only in an active window, so the hook shows the dialog itself, waits for it
      // and hides it again before returning.
      d.show();
      d.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&d));
      QTest::keyClicks(QApplication::focusWidget(), "friend@example.org");
      QCOMPARE(d.EmailField()->text(), QString("friend@example.org"));
      d.hide();
    });
  }

  void sendHandsTheMailToTheComposer() {
    hf::test::StandInPrograms standIns({"xdg-email"});
    View(IssueKind::kConsole)->SearchEdit()->setText("dr");
    WithSendDialog(IssueKind::kConsole, [&](SendDialog& d) {
      QTest::mouseClick(d.SendButton(), Qt::LeftButton);
      // An empty address is reported in the status line and starts nothing. The dialog stays open,
      // so the same one can be used for the second try.
      QCOMPARE(d.StatusPanel()->text(), QString(" No Email!"));
      QVERIFY(!standIns.Ran("xdg-email"));
      QTest::keyClicks(d.EmailField(), "friend@example.org ");  // pasted with a blank
      QTest::mouseClick(d.SendButton(), Qt::LeftButton);
      QCOMPARE(d.result(), int(QDialog::Accepted));
      // The address does not stay behind in the field once the mail has been handed over.
      QVERIFY(d.EmailField()->text().isEmpty());
    });
    std::vector<std::string> args;
    QVERIFY(standIns.Arguments("xdg-email", args));
    // The composer gets eight arguments, with the attachment's path second to last and the address
    // at the end. The address arrives without the blank typed after it.
    QCOMPARE(args.size(), size_t(8));
    std::string attachment =
        Attachment("Dr.txt");  // "Dr. Mario": everything from the last full stop on becomes .txt
    QCOMPARE(args[6], attachment);
    QCOMPARE(args[7], std::string("friend@example.org"));

    // The attachment stays for a mail client that reads it later, in a
    // folder of the user's alone, until the program ends.
    QVERIFY(QFile::exists(QString::fromStdString(attachment)));
    // Copied into a string now, because the Context it comes from is gone once the program is
    // reset below.
    QString folder = QString::fromStdString(f_->program->Context().attachmentDir);
    QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask keeps the six group and other bits, and none of them may be set. The owner's bits
    // are not part of the check.
    QCOMPARE(QFile::permissions(folder) & others, QFile::Permissions());
    // The folder has to be the program's own, since it is removed when the program ends; that must
    // not happen to the shared temp folder.
    QVERIFY(folder != QDir::tempPath());
    f_->program.reset();
    QVERIFY(!QFile::exists(folder));
  }

  // Titles with ":" or "/" are sent (a "/" cannot be in a file name); an
  // address the mail client cannot take is refused in the status line.
  void titlesAreSentAndUnusableAddressesRefused() {
    hf::test::StandInPrograms standIns({"xdg-email"});
    WithSendDialog(IssueKind::kPc, [&](SendDialog& d) {
      // One address has blanks inside, one starts with a dash, which a command-line program would
      // read as an option, and one has no "@".
      for (const char* address : {"friend at example.org", "-friend@example.org", "friend"}) {
        d.EmailField()->setText(address);
        d.SendClicked();
        QCOMPARE(d.StatusPanel()->text(), QString(" Not a usable Email address!"));
        // Rejected is also the result a QDialog starts with, so this means that it has not been
        // accepted yet.
        QCOMPARE(d.result(), int(QDialog::Rejected));  // still open
      }
      QVERIFY(!standIns.Ran("xdg-email"));
      // The slash becomes an underscore and the colon stays. With no full stop in the title
      // nothing is cut off, so ".txt" is simply added: "AC_DC: Rock Band.txt".
      d.TitleField()->setText("AC/DC: Rock Band");
      d.EmailField()->setText("\tfriend@example.org");
      d.SendClicked();
      QCOMPARE(d.result(), int(QDialog::Accepted));
    });
    QVERIFY(f_->prompts.messages.empty());
    std::vector<std::string> args;
    QVERIFY(standIns.Arguments("xdg-email", args));
    QCOMPARE(args[6], Attachment("AC_DC: Rock Band.txt"));
    QVERIFY(QFile::exists(QString::fromStdString(args[6])));
  }

  void noMailClientShowsTheErrorBox() {
    hf::test::StandInPrograms standIns({});
    WithSendDialog(IssueKind::kPc, [&](SendDialog& d) {
      d.EmailField()->setText("friend@example.org");
      d.SendClicked();
      // The dialog is accepted even though the composer could not be started. The failure is told
      // in a message box rather than in the status line, which is why the messages are checked
      // after the dialog.
      QCOMPARE(d.result(), int(QDialog::Accepted));
    });
    QCOMPARE(f_->prompts.messages.size(), size_t(1));
    QCOMPARE(f_->prompts.messages[0].caption, QString("Error"));
    QCOMPARE(f_->prompts.messages[0].text, QString("Error while trying to send email"));
    QVERIFY(f_->prompts.messages[0].error);
  }
};

// Hands the test out under its base type; the caller owns it.
std::unique_ptr<QObject> MakeSendDialogTest() {
  return std::make_unique<SendDialogTest>();
}

}  // namespace hf::app::test

#include "send_dialog_test.moc"
