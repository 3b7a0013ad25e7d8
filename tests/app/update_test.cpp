/*
 * Runs updates and the undo on two installed editions, from the main window and from the start
 * screen, and checks both the widgets and the files on disk. StartWithTwoEditions builds the
 * editions, then the program, then swaps its platform calls for ones that write into a
 * PlatformRecord, so no real process is ended or opened. The duringRun hook lets a test act in the
 * middle of a run, for instance by trying to close the window. The cleanup slot clears the record
 * and takes everything down in reverse order.
 */
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QTest>

#include "app/main_window.h"
#include "app/start_screen.h"
#include "app_fixture.h"
#include "app_tests.h"
#include "support/power_loss.h"
#include "updater/edition_prefix.h"

namespace hf::app::test {
namespace {

// What the runs asked of the system.
struct PlatformRecord {
  // Kept in call order, and the tests compare the whole list, so the order of the names counts as
  // well.
  std::vector<std::string> terminated;
  std::vector<std::string> opened;  // verb + " " + file
  std::string runningTitle;         // the window title that counts as open
  std::function<void()> duringRun;  // called while the run ends the processes
};

std::function<UpdatePlatform()> RecordingPlatform(PlatformRecord& record) {
  // The closures hold the record by reference, so it must outlive the program that uses them.
  // Every platform made here writes to the same record, which is why an update and a later undo
  // add to one list.
  return [&record] {
    UpdatePlatform p;
    p.terminateProcesses = [&record](const std::string& name) {
      record.terminated.push_back(name);
      // The name is stored first, so a size of 1 marks the first call and the hook runs once,
      // however many processes are ended. Clearing the list would arm it again.
      if (record.duringRun && record.terminated.size() == 1) record.duringRun();
      return 0;
    };
    p.windowExists = [&record](const std::string& className, const std::string& title) {
      // Both the class name and the title must match for an edition to count as open.
      return className == "TApplication" && title == record.runningTitle;
    };
    p.shellExecute = [&record](const std::string& verb, const std::string& file) {
      record.opened.push_back(verb + " " + file);
      return 42;
    };
    // A fixed day and a clock that stands still keep the results from depending on when the test
    // runs.
    p.today = [] { return hf::test::kIssueDay; };
    p.seconds = [] { return 0.0; };
    return p;
  };
}

}  // namespace

class UpdateTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<hf::test::TempDir> prefixDir_;
  std::unique_ptr<hf::test::EditionPrefix> prefix_;
  std::unique_ptr<AppFixture> f_;
  PlatformRecord record_;

  // A program whose registry names editions 2002 v2.0 (table files) and 2004 (a database).
  void StartWithTwoEditions() {
    prefixDir_ = std::make_unique<hf::test::TempDir>();
    prefix_ = std::make_unique<hf::test::EditionPrefix>(prefixDir_->Path());
    // Both editions must be installed before Registry() writes the hive, and the hive must exist
    // before the fixture starts the program that reads it.
    prefix_->Install(*FindEdition("Base20022"));
    prefix_->Install(*FindEdition("Base2004"));
    prefix_->Registry();  // writes system.reg
    Settings settings = AppFixture::DefaultSettings();
    settings.Set("RegistryHive", prefix_->HivePath());
    f_ = std::make_unique<AppFixture>(settings);
    QVERIFY(f_->started);
    // Replaced before any test starts an update, so that no run reaches the real platform.
    f_->program->Context().updatePlatform = RecordingPlatform(record_);
  }

 private slots:
  void cleanup() {
    // The program goes first because it works on the editions' files, and the folder goes last
    // because the prefix lives in it.
    f_.reset();
    prefix_.reset();
    prefixDir_.reset();
    record_ = {};
  }

  void theUpdatePageAfterAMainWindowUpdate() {
    StartWithTwoEditions();
    MainWindow& main = f_->program->Main();
    UpdatePage* page = main.Update();
    main.show();
    main.ShowPage(MainWindow::kUpdate);
    // Slots 2 and 4 are the installed editions; slot 3 is the counter-check here and in the marks
    // below.
    QCOMPARE(page->PresenceLabel(2)->text(), QString("Yes"));
    QCOMPARE(page->PresenceLabel(4)->text(), QString("Yes"));
    QCOMPARE(page->PresenceLabel(3)->text(), QString("No"));

    // The views' models stay consistent while the run closes their datasets
    // and opens them again: emptied, then whole.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (IssueKind kind : {IssueKind::kPc, IssueKind::kWalk, IssueKind::kConsole})
      testers.push_back(std::make_unique<QAbstractItemModelTester>(
          main.View(kind)->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    DatasetTableModel* pc = main.View(IssueKind::kPc)->Model();
    std::vector<int> rowsAtReset;
    QObject listening;  // ends the connection with this function
    connect(pc, &QAbstractItemModel::modelReset, &listening, [&] { rowsAtReset.push_back(pc->rowCount()); });

    QTest::mouseClick(page->UpdateButton(), Qt::LeftButton);
    // The first reset must find the model empty, with its dataset closed, and the last must find
    // all 3 rows again. A single reset would mean that the views were not told of one of the two
    // changes.
    QVERIFY(rowsAtReset.size() >= 2);
    QCOMPARE(rowsAtReset.front(), 0);
    QCOMPARE(rowsAtReset.back(), 3);
    QCOMPARE(record_.terminated, (std::vector<std::string>{"Hfd0401.exe", "Hfb2002.exe"}));
    QVERIFY(f_->prompts.messages.empty());
    QVERIFY(!page->CheckMark(2)->isHidden());
    QVERIFY(!page->CheckMark(4)->isHidden());
    QVERIFY(page->CheckMark(3)->isHidden());
    QVERIFY(!page->Label28()->isHidden());
    // 2002 v2.0 is written after 2004 in the main window's order.
    QCOMPARE(page->Edit3()->text(), QString("C:\\HF\\Base20022\\"));
    QCOMPARE(page->ProgressBar1()->value(), page->ProgressBar1()->maximum());
    // Null means that every override cursor set during the run has been taken off again.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(main.isEnabled());
    QVERIFY(main.isVisible());
    // The views are open again and the edition holds the issue.
    QCOMPARE(main.View(IssueKind::kPc)->Model()->rowCount(), 3);
    // Reads the edition's database file itself rather than the program's views, so it proves that
    // the issue reached the disk.
    auto rows = hf::test::Rows(prefix_->HostDirectory(*FindEdition("Base2004")) + "hintforge.edb", "cheat");
    QVERIFY(!hf::test::RowsOf(rows, "Alpha").empty());
  }

  // While the run writes the editions, closing the window is refused and
  // said so; its buttons look disabled, without the hand cursor.
  void closingIsRefusedWhileTheUpdateRuns() {
    StartWithTwoEditions();
    MainWindow& main = f_->program->Main();
    UpdatePage* page = main.Update();
    main.show();
    main.ShowPage(MainWindow::kUpdate);
    QImage enabledLook = page->UpdateButton()->grab().toImage();
    // The starting values are the opposite of what is expected, so the test fails if the hook
    // never runs.
    bool closed = true;
    QString said;
    QImage runningLook;
    Qt::CursorShape runningCursor = Qt::PointingHandCursor;
    // Called from inside terminateProcesses with the update still on the stack. The message, look
    // and cursor are captured here because they change back once the run is over.
    record_.duringRun = [&] {
      closed = main.close();
      said = main.StatusBar()->currentMessage();
      runningLook = page->UpdateButton()->grab().toImage();
      runningCursor = page->UpdateButton()->cursor().shape();
    };
    main.UpdateClicked();
    QVERIFY(!closed);
    QCOMPARE(said, QString(MainWindow::kUpdateRunningText));
    QVERIFY(runningLook != enabledLook);
    QCOMPARE(runningCursor, Qt::ArrowCursor);
    // The run went on to its end; afterwards the window closes as usual.
    QVERIFY(main.isVisible());
    QVERIFY(!page->CheckMark(2)->isHidden());
    QCOMPARE(page->UpdateButton()->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(main.close());
  }

  void aRunningEditionStopsTheRunAndClosesTheWindow() {
    StartWithTwoEditions();
    // Makes windowExists report the 2004 edition as open, which has to stop the run before it
    // updates anything.
    record_.runningTitle = "HintForge-DataBase 2004";
    MainWindow& main = f_->program->Main();
    main.show();
    main.UpdateClicked();
    QCOMPARE(f_->prompts.messages.size(), size_t(1));
    QCOMPARE(
        f_->prompts.messages[0].text,
        QString(
            "Please CLOSE your Copy of HintForge-DataBase 2004\r\nthen come back and try again Update your "
            "HintBase!"));
    QVERIFY(!main.isVisible());
    // The early end has to restore the cursor as well, not just the full run.
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // "-[ Undo last update ]-": enabled once an update kept its undo; asks,
  // naming the editions; on Yes puts both back byte for byte under the
  // update's guard and marks them.
  void undoLastUpdateFromThePage() {
    StartWithTwoEditions();
    const std::string db = prefix_->HostDirectory(*FindEdition("Base2004"));
    const std::string tables = prefix_->HostDirectory(*FindEdition("Base20022"));
    // Taken before the update, as the state that the undo has to bring back.
    const auto dbBefore = hf::test::Snapshot(db), tablesBefore = hf::test::Snapshot(tables);
    MainWindow& main = f_->program->Main();
    UpdatePage* page = main.Update();
    main.show();
    main.ShowPage(MainWindow::kUpdate);
    QVERIFY(!page->UndoButton()->isEnabled());
    QTest::mouseClick(page->UpdateButton(), Qt::LeftButton);
    QVERIFY(page->UndoButton()->isEnabled());
    const auto dbUpdated = hf::test::Snapshot(db);
    // Without a real difference here, the comparison after the undo would pass even if the undo
    // did nothing.
    QVERIFY(dbUpdated != dbBefore);

    f_->prompts.confirmAnswer = false;
    QTest::mouseClick(page->UndoButton(), Qt::LeftButton);
    QCOMPARE(f_->prompts.questions.size(), 1);
    QVERIFY(f_->prompts.questions[0].contains("HintForge-DataBase 2004, updated "));
    QVERIFY(f_->prompts.questions[0].contains("HintForge-DataBase 2002 v2.0, updated "));
    QVERIFY(hf::test::Snapshot(db) == dbUpdated);  // No: nothing undone

    f_->prompts.confirmAnswer = true;
    // Leaves only the undo's calls in the list; otherwise the two names from the update would
    // still stand in front of them.
    record_.terminated.clear();
    QTest::mouseClick(page->UndoButton(), Qt::LeftButton);
    QCOMPARE(record_.terminated, (std::vector<std::string>{"Hfd0401.exe", "Hfb2002.exe"}));
    QVERIFY(f_->prompts.messages.empty());
    QVERIFY(hf::test::Snapshot(db) == dbBefore);
    QVERIFY(hf::test::Snapshot(tables) == tablesBefore);
    QVERIFY(!page->UndoneMark(2)->isHidden());
    QVERIFY(!page->UndoneMark(4)->isHidden());
    QVERIFY(page->UndoneMark(3)->isHidden());
    // The marks of the update give way to those of the undo, and the button goes off again because
    // nothing is left to undo.
    QVERIFY(page->CheckMark(4)->isHidden());
    QVERIFY(page->Label28()->isHidden());
    QVERIFY(!page->UndoButton()->isEnabled());
    QCOMPARE(page->ProgressBar1()->value(), 2);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(main.isEnabled());
    QCOMPARE(main.View(IssueKind::kPc)->Model()->rowCount(), 3);
  }

  void theDirectUpdateEndsWithTheUninstaller() {
    StartWithTwoEditions();
    StartScreen& start = f_->program->Start_Screen();
    start.show();
    QVERIFY(start.DirectUpdateButton()->isVisible());
    bool closed = true;
    // Tries to close the start screen in mid-run; closed starts as true, so a hook that never ran
    // would fail the check.
    record_.duringRun = [&] { closed = start.close(); };
    QTest::mouseClick(start.DirectUpdateButton(), Qt::LeftButton);
    QVERIFY(!closed);  // refused while the run wrote the editions
    QCOMPARE(f_->prompts.messages.size(), size_t(1));
    QCOMPARE(f_->prompts.messages[0].text, QString("HintForge-DataBase successfully updated"));
    QCOMPARE(f_->prompts.messages[0].caption, QString("HintForge 02.2010"));
    QVERIFY(!start.isVisible());
    // The whole list is compared, so the uninstaller is opened once and nothing else is.
    QCOMPARE(record_.opened, std::vector<std::string>{"open uninstal.exe"});
    // The screen is closed by now and its children are not visible, so isHidden is what still
    // tells that the bar had been shown.
    QVERIFY(!start.ProgressBar()->isHidden());
  }
};

// Hands the test out under its base type; the caller owns it.
std::unique_ptr<QObject> MakeUpdateTest() {
  return std::make_unique<UpdateTest>();
}

}  // namespace hf::app::test

#include "update_test.moc"
