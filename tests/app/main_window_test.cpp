/*
 * Drives a started program's main window with simulated clicks and keystrokes and reads the
 * results back from its widgets, its clipboard output and the datasets behind its views. Qt Test
 * calls init before a test slot and cleanup after it, so a slot works on a fresh AppFixture and
 * may leave the window hidden or its data moved. Expected titles, row numbers and totals come from
 * the fixture's issue data: the PC view holds Abacus, Alpha and Bravo in that order, the
 * walkthrough view one row and the console view two. A change to that data breaks comparisons
 * here.
 */
#include "app/main_window.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>

#include "app_fixture.h"
#include "app_tests.h"

namespace hf::app::test {

// Q_OBJECT on a class defined in a .cpp file needs the .moc include at the end; without it the
// slots have no meta-object code and the file does not link.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> f_;
  // Goes through f_ on every call, so it and the helpers built on it work between init and
  // cleanup. The reference dies with the fixture.
  MainWindow& Main() { return f_->program->Main(); }
  IssueViewPage* Pc() { return Main().View(IssueKind::kPc); }
  // Reads the dataset's current record rather than the grid's selection, so a match proves that
  // the data cursor itself has moved.
  QString Current(IssueViewPage* page) {
    return QString::fromStdString(page->DataSet().FieldByName("Titel").AsString());
  }
  // The three texts are compared as one list, so a panel that was wrongly left filled shows up
  // along with the wrong ones.
  QStringList Panels() {
    return {Main().StatusPanel(0)->text(), Main().StatusPanel(1)->text(), Main().StatusPanel(2)->text()};
  }
  // visualRect answers in viewport coordinates, which is why the click goes to the viewport and
  // not to the grid. The view has to be the shown page and the row scrolled into sight, or the
  // rectangle does not describe a clickable cell. The column matters too: the third status panel
  // shows the text of the clicked cell.
  void ClickRow(IssueViewPage* page, int row, int column = 0) {
    QTableView* grid = page->Grid();
    QRect cell = grid->visualRect(page->Model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  }

 private slots:
  void init() {
    f_ = std::make_unique<AppFixture>();
    // A failed check in init makes Qt Test skip the slot, so no test goes on with a program that
    // did not start.
    QVERIFY(f_->started);
    Main().show();
  }
  void cleanup() { f_.reset(); }

  void windowCaptionsAndButtonBar() {
    QCOMPARE(Main().windowTitle(), QString(" HintForge 02.2010"));
    QCOMPARE(Main().size(), QSize(797, 565));
    QCOMPARE(Main().Label16()->text(), QString("HintForge 02/2010"));
    const char* const bar[][2] = {{"-[ PC Cheats ]-", "PC-Cheats"},
                                  {"-[ PC Walk ]-", "PC Walkthroughs"},
                                  {"-[ Console ]-", "Console Cheats"},
                                  {"-[ Update ]-", "Update your DataBase"},
                                  {"-[ Info ]-", "Info"},
                                  {"-[ News ]-", "News"},
                                  {"-[ Links ]-", "Links"},
                                  {"-[ Exit ]-", "Exit"}};
    // Checked before the loop because the loop indexes the buttons 0 to 7 without a bounds check.
    QCOMPARE(Main().BarButtons().size(), size_t(8));
    QCOMPARE(Main().CurrentPage(), MainWindow::kPcCheats);
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(Main().BarButtons()[size_t(i)]->text(), QString(bar[i][0]));
      QCOMPARE(Main().BarButtons()[size_t(i)]->toolTip(), QString(bar[i][1]));
      // The button index doubles as the page number: clicking button i must show page i, so the
      // bar's order and the page values have to change together. Buttons from kPageCount on are
      // compared but not clicked here.
      if (i < MainWindow::kPageCount) {
        QTest::mouseClick(Main().BarButtons()[size_t(i)], Qt::LeftButton);
        QCOMPARE(int(Main().CurrentPage()), i);
      }
    }
    for (int panel = 0; panel < 3; ++panel)
      QCOMPARE(Main().StatusPanel(panel)->width(), StatusPanels::kWidths[panel]);
    // Exit is pressed last because it hides the window that the checks above need.
    QTest::mouseClick(Main().BarButtons().back(), Qt::LeftButton);
    QVERIFY(!Main().isVisible());
  }

  // The keyboard focus starts in the PC cheats' search and moves to the
  // search of each view the bar shows: typing searches at once.
  void typingSearchesTheShownView() {
    // Qt has a focus widget only while one of its windows is active. Without the wait,
    // focusWidget() could still be null when the keys are sent.
    Main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Main()));
    QCOMPARE(QApplication::focusWidget(), Pc()->SearchEdit());
    // The keys go to whatever has the focus, not to the search field by name, so a wrong focus
    // fails the test even if the search itself works.
    QTest::keyClicks(QApplication::focusWidget(), "br");
    QCOMPARE(Current(Pc()), QString("Bravo"));
    QTest::mouseClick(Main().BarButtons()[MainWindow::kConsole], Qt::LeftButton);
    IssueViewPage* console = Main().View(IssueKind::kConsole);
    QCOMPARE(QApplication::focusWidget(), console->SearchEdit());
    QTest::keyClicks(QApplication::focusWidget(), "dr");
    QCOMPARE(Current(console), QString("Dr. Mario"));
  }

  // Esc does not close the window; Return in a search field presses no
  // button (no button of the window is a default one).
  void escAndReturnPressNothing() {
    ClickRow(Pc(), 1);
    // The main window is run as a QDialog, which by default closes on Esc. The key is sent once to
    // the grid and later to a search field, since either could let it through to the dialog.
    QTest::keyClick(Pc()->Grid(), Qt::Key_Escape);
    QVERIFY(Main().isVisible());
    QTest::mouseClick(Main().BarButtons()[MainWindow::kConsole], Qt::LeftButton);
    IssueViewPage* console = Main().View(IssueKind::kConsole);
    QTest::keyClicks(console->SearchEdit(), "burn");
    QTest::keyClick(console->SearchEdit(), Qt::Key_Return);
    QCOMPARE(Main().CurrentPage(), MainWindow::kConsole);
    QTest::keyClick(console->SearchEdit(), Qt::Key_Escape);
    QVERIFY(Main().isVisible());
    // Push buttons inside a QDialog become autoDefault unless told otherwise, and Return would
    // then press one. A button added to any page without clearing that flag fails here, with its
    // text as the message.
    for (QPushButton* b : Main().findChildren<QPushButton*>())
      QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->text()));
  }

  void viewsAndTheirToolbars() {
    struct View {
      IssueKind kind;
      QStringList titles;
      std::vector<int> widths;
      const char* save;
      const char* print;
      const char* printHint;
    };
    // titles and widths run in parallel, one entry per column: the console view has "Console
    // Title" at 171 pixels and "System" at 96.
    const View views[] = {
        {IssueKind::kPc, {"PC Cheat Title"}, {242}, "-[  Save Cheat ]-", "-[ Print Cheat ]-", "Print Cheat"},
        {IssueKind::kWalk,
         {"PC WalkthroughsTitle"},
         {243},
         "-[  Save Walk ]-",
         "-[ Print Walk ]-",
         "Print Walkthrough"},
        {IssueKind::kConsole,
         {"Console Title", "System"},
         {171, 96},
         "-[  Save Cheat ]-",
         "-[ Print Cheat ]-",
         "Print Cheat"},
    };
    for (const View& v : views) {
      IssueViewPage* page = Main().View(v.kind);
      // The tester checks the model when it is built and again on its signals until the loop body
      // ends, and reports a broken rule as a test failure.
      QAbstractItemModelTester tester(page->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
      QCOMPARE(page->Model()->columnCount(), int(v.titles.size()));
      for (int c = 0; c < v.titles.size(); ++c) {
        QCOMPARE(page->Model()->headerData(c, Qt::Horizontal).toString(), v.titles[c]);
        QVERIFY(page->Model()->headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
        QCOMPARE(page->Grid()->columnWidth(c), v.widths[size_t(c)]);
      }
      QCOMPARE(page->SaveButton()->text(), QString(v.save));
      QCOMPARE(page->SaveButton()->toolTip(), QString("Save as *.Txt"));
      QCOMPARE(page->PrintButton()->text(), QString(v.print));
      QCOMPARE(page->PrintButton()->toolTip(), QString(v.printHint));
      QCOMPARE(page->SendButton()->text(), QString("-[ Send2friend ]-"));
      QCOMPARE(page->SendButton()->toolTip(), QString("Send Cheat"));
      QCOMPARE(page->CreditsButton()->toolTip(), QString("Credits"));
      QCOMPARE(page->Grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
      QCOMPARE(page->Grid()->selectionBehavior(), QAbstractItemView::SelectRows);
    }
    DatasetTableModel* console = Main().View(IssueKind::kConsole)->Model();
    QCOMPARE(console->data(console->index(0, 1)), QVariant(QString("PS2")));
    // A title the column's width cuts can be read whole in its tip.
    QCOMPARE(console->data(console->index(1, 0), Qt::ToolTipRole), QVariant(QString("Dr. Mario")));
    // The whole list of modal titles is compared, so this also proves that nothing earlier in the
    // test opened a dialog.
    Pc()->CreditsClicked();
    QCOMPARE(f_->prompts.modalTitles, QStringList{" Credits "});
  }

  void searchAndResetMoveTheGridTheViewerFollows() {
    QAbstractItemModelTester tester(Pc()->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(Current(Pc()), QString("Abacus"));
    struct Step {
      const char* text;
      const char* title;
    };
    // The steps build on each other. "B" and "a" show that case is ignored. "al" passes over
    // Abacus to Alpha, and "alz", which begins no title, must still give Alpha: a jump to the next
    // title in order would land on Bravo.
    for (Step s : {Step{"B", "Bravo"}, Step{"a", "Abacus"}, Step{"al", "Alpha"}, Step{"alz", "Alpha"}}) {
      Pc()->SearchEdit()->setText(s.text);
      QCOMPARE(Current(Pc()), QString(s.title));
      // RecNo counts from 1 and grid rows from 0, so Bravo is record 3 in row 2.
      QCOMPARE(Pc()->Grid()->currentIndex().row(), Pc()->DataSet().RecNo() - 1);
    }
    // The last step left Alpha current, so the viewer must show Alpha's text without any click in
    // the grid.
    QCOMPARE(Pc()->Viewer()->toPlainText(), QString("Alpha line 1\nAlpha line 2"));
    QCOMPARE(Pc()->Viewer()->currentFont().family(), QString("Courier New"));

    QTest::mouseClick(Pc()->ResetButton(), Qt::LeftButton);
    QCOMPARE(Current(Pc()), QString("Abacus"));
    QVERIFY(Pc()->SearchEdit()->text().isEmpty());
    // Exactly one selected row shows that the selection moved with the record instead of growing
    // with each search.
    QCOMPARE(Pc()->Grid()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(Pc()->Grid()->selectionModel()->selectedRows().first().row(), 0);
  }

  void aRichTextEntryIsShownFormatted() {
    Pc()->SearchEdit()->setText("bravo");
    QCOMPARE(Pc()->Viewer()->toPlainText(), QString("Press F10 twice"));
    QTextBlock block = Pc()->Viewer()->document()->firstBlock();
    // Both flags start false, so a fragment that is missing fails like one with the wrong weight.
    // Qt splits a block where the character format changes, which makes the bold "F10" a fragment
    // of its own.
    bool boldF10 = false, plainPress = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      if (fragment.text() == "F10") boldF10 = fragment.charFormat().fontWeight() == QFont::Bold;
      if (fragment.text().startsWith("Press")) plainPress = fragment.charFormat().fontWeight() != QFont::Bold;
    }
    QVERIFY(boldF10);
    QVERIFY(plainPress);
    // Copy takes the selection, so Select All has to run first. The clipboard text is the plain
    // words without any markup.
    Pc()->Viewer()->SelectAllAction()->trigger();
    Pc()->Viewer()->CopyAction()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("Press F10 twice"));
  }

  void paintingAndScrollingLeaveTheCurrentRecord() {
    Pc()->SearchEdit()->setText("bravo");
    // Grabbing the window makes the grid paint and so ask the model for rows other than the
    // current one. Scrolling and shrinking the grid to 40 pixels changes which rows are asked for;
    // the dataset must stand on Bravo after all of it.
    Main().grab();
    Pc()->Grid()->scrollToTop();
    Pc()->Grid()->resize(300, 40);
    Main().grab();
    QCOMPARE(Current(Pc()), QString("Bravo"));
  }

  void statusPanelsFollowClicksAndKeys() {
    ClickRow(Pc(), 1);
    QCOMPARE(Current(Pc()), QString("Alpha"));
    // Row 1 is the second of three records, hence "Cheat 2 / 3". The third panel repeats the
    // clicked cell, here the title.
    QCOMPARE(Panels(), (QStringList{"Cheat 2 / 3", "System: PC-Cheat", "Alpha"}));
    QTest::keyClick(Pc()->Grid(), Qt::Key_Down);
    QCOMPARE(Current(Pc()), QString("Bravo"));
    QCOMPARE(Panels(), (QStringList{"Cheat 3 / 3", "System: PC-Cheat", "Bravo"}));

    // Switching to any other page clears the panels; coming back does not refill them.
    QTest::mouseClick(Main().BarButtons()[MainWindow::kUpdate], Qt::LeftButton);
    QCOMPARE(Panels(), (QStringList{"", "", ""}));
    QTest::mouseClick(Main().BarButtons()[MainWindow::kPcCheats], Qt::LeftButton);
    QCOMPARE(Panels(), (QStringList{"", "", ""}));

    QTest::mouseClick(Main().BarButtons()[MainWindow::kPcWalk], Qt::LeftButton);
    ClickRow(Main().View(IssueKind::kWalk), 0);
    QCOMPARE(Panels(), (QStringList{"Cheat 1 / 1", "System: PC-Walk", "Walk One"}));

    IssueViewPage* console = Main().View(IssueKind::kConsole);
    QTest::mouseClick(Main().BarButtons()[MainWindow::kConsole], Qt::LeftButton);
    // Column 1 is the system column, so the third panel reads "PS2" instead of the title. Key_Down
    // keeps the column, and the second record has no system, which leaves "System: " with nothing
    // after it and an empty third panel.
    ClickRow(console, 0, 1);
    QCOMPARE(Panels(), (QStringList{"Cheat 1 / 2", "System: PS2", "PS2"}));
    QTest::keyClick(console->Grid(), Qt::Key_Down);
    QCOMPARE(Panels(), (QStringList{"Cheat 2 / 2", "System: ", ""}));
  }
};

// The class is visible in this file alone, so the test is handed out as a QObject that the caller
// owns.
std::unique_ptr<QObject> MakeMainWindowTest() {
  return std::make_unique<MainWindowTest>();
}

}  // namespace hf::app::test

#include "main_window_test.moc"
