#include <QTest>

#include "app/main_window.h"
#include "app_fixture.h"
#include "app_tests.h"
#include "support/stand_in.h"

namespace hf::app::test {

class WebPagesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> f_;
  MainWindow& Main() { return f_->program->Main(); }
  const Settings& S() { return f_->program->Context().settings; }

  // The address the shell is handed when `button` is clicked.
  std::string Opened(QPushButton* button) {
    // Must be in place before the click, because the click is what launches the program.
    hf::test::StandInPrograms standIns({"xdg-open"});
    QTest::mouseClick(button, Qt::LeftButton);
    std::vector<std::string> args;
    // No launch and a launch with a number of arguments other than one both give this marker,
    // which matches no address, so the caller's comparison fails with a readable value.
    if (!standIns.Arguments("xdg-open", args) || args.size() != 1) return "(nothing)";
    return args[0];
  }

 private slots:
  void init() {
    f_ = std::make_unique<AppFixture>();
    // A failed QVERIFY returns from init, and Qt Test then skips the test slot, so Main() is not
    // used on a program that did not start.
    QVERIFY(f_->started);
    Main().show();
  }
  void cleanup() { f_.reset(); }

  void infoPageButtonsAndSubmission() {
    Main().ShowPage(MainWindow::kInfo);
    InfoPage* info = Main().Info();
    QCOMPARE(Opened(info->SubscribeButton()), S().NewsletterUrl());
    QCOMPARE(info->SubscribeButton()->toolTip(), QString("Subscribe to Newsletter"));
    QCOMPARE(Opened(info->ForumButton()), S().ForumUrl());
    QCOMPARE(info->ForumButton()->toolTip(), QString("CheatsForum"));
    QCOMPARE(info->Choice()->currentIndex(), -1);
    QCOMPARE(info->Choice()->count(), 7);
    QCOMPARE(Opened(info->SubmitButton()), "mailto:" + S().SubmissionMailAddress() + "?subject=");
    // Index 6 is the last of the seven choices. Its text goes into the subject as it stands,
    // spaces and spelling included.
    info->Choice()->setCurrentIndex(6);
    QCOMPARE(Opened(info->SubmitButton()),
             "mailto:" + S().SubmissionMailAddress() + "?subject=Proposol for...");
  }

  void newsLinksAndUpdatePageButtons() {
    QCOMPARE(Opened(Main().News()->DownloadButton()), S().DownloadPageUrl());
    QCOMPARE(Main().News()->DownloadButton()->text(), QString("-[ Download Hintforge-Database 2010 ]-"));

    std::vector<std::string> expected = {S().ProductSiteUrl(),      S().SiblingService(1).url,
                                         S().SiblingService(2).url, S().ForumUrl(),
                                         S().FreewarePortal().url,  S().MagazineDownloadPage().url};
    // Settings numbers the sites from 1, so the loop includes the count itself. The order of this
    // list must follow the order of the buttons on the page.
    for (int i = 1; i <= Settings::kGameHelpSiteCount; ++i) expected.push_back(S().GameHelpSite(i).url);
    expected.push_back("mailto:" + S().SubmissionMailAddress() + "?subject=Submit a link..");
    const std::vector<QPushButton*>& buttons = Main().Links()->Buttons();
    // A mismatch returns from the slot here, which keeps expected[i] in range in the loop below.
    QCOMPARE(buttons.size(), expected.size());
    for (size_t i = 0; i < buttons.size(); ++i) QCOMPARE(Opened(buttons[i]), expected[i]);
    QCOMPARE(buttons[1]->text(), QString("Ludonotes             "));
    QCOMPARE(buttons.back()->text(), QString("Submit a link "));

    UpdatePage* update = Main().Update();
    QCOMPARE(Opened(update->Server1Button()), S().DownloadPageUrl());
    QCOMPARE(Opened(update->Server2Button()), S().MirrorDownloadPageUrl());
  }

  void updatePageShowsTheEditionBoxOfNoEdition() {
    UpdatePage* update = Main().Update();
    QVERIFY(!update->Edit3()->isEnabled());
    QCOMPARE(update->ProgressBar1()->value(), 0);
    for (int row = 0; row < 11; ++row) {
      QCOMPARE(update->PresenceLabel(row)->text(), QString("No"));
      // isHidden tells whether the mark itself was hidden; isVisible would also be false merely
      // because its page is not on show.
      QVERIFY(update->CheckMark(row)->isHidden());
    }
    QVERIFY(update->Label28()->isHidden());
    QCOMPARE(update->Label28()->text(), QString(" Succsessful "));
    QCOMPARE(update->UpdateButton()->toolTip(), QString("Update your Base"));
  }
};

std::unique_ptr<QObject> MakeWebPagesTest() {
  return std::make_unique<WebPagesTest>();
}

}  // namespace hf::app::test

#include "web_pages_test.moc"
