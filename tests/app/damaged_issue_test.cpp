// The program with damaged issue files: an entry whose text the engine
// cannot read shows the error in the viewer and the program goes on; a run
// without a user (`--screenshots`) fails on it, naming the file.
#include <QProcess>
#include <QTest>
#include <algorithm>

#include "app/main_window.h"
#include "app_fixture.h"
#include "app_tests.h"
#include "common/byte_order.h"

namespace hf::app::test {
namespace {

// Overwrites every block of a blob file but its header with 0xFF bytes, so
// no value has its record as owner any more.
void DamageBlobFile(const std::string& path) {
  std::string bytes = hf::test::ReadFileBytes(path);
  size_t blockSize = GetI32(reinterpret_cast<const uint8_t*>(bytes.data()));
  std::fill(bytes.begin() + std::ptrdiff_t(blockSize), bytes.end(), '\xff');
  hf::test::WriteFileBytes(path, bytes);
}

// Cuts a file to half its length.
// Cuts the file short, past its header: the records the indexes name are gone.
void CutShort(const std::string& path) {
  std::string bytes = hf::test::ReadFileBytes(path);
  hf::test::WriteFileBytes(path, bytes.substr(0, std::min<size_t>(bytes.size() / 2, 64)));
}

}  // namespace

class DamagedIssueTest : public QObject {
  Q_OBJECT

 private slots:
  void anUnreadableTextIsShownAsItsErrorAndTheProgramGoesOn() {
    AppFixture f(AppFixture::DefaultSettings(), [](const std::string& dir) {
      DamageBlobFile(dir + "/news.blb");
      DamageBlobFile(dir + "/walks.blb");
    });
    QVERIFY(f.started);  // the first PC cheat shown at start is unreadable
    MainWindow& main = f.program->Main();
    main.show();
    IssueViewPage* pc = main.View(IssueKind::kPc);
    QVERIFY(pc->Viewer()->toPlainText().contains("news.mti cannot be read: Internal error in blob access"));
    QVERIFY(pc->Viewer()->PlainText().empty());  // nothing of it to save or send

    QTest::mouseClick(main.BarButtons()[MainWindow::kPcWalk], Qt::LeftButton);
    IssueViewPage* walk = main.View(IssueKind::kWalk);
    QTest::mouseClick(walk->Grid()->viewport(), Qt::LeftButton, {},
                      walk->Grid()->visualRect(walk->Model()->index(0, 0)).center());
    QVERIFY(walk->Viewer()->toPlainText().contains("walks.mti cannot be read"));
    QCOMPARE(main.StatusPanel(2)->text(), QString("Walk One"));

    // The undamaged collection reads as before; the window is still there.
    IssueViewPage* console = main.View(IssueKind::kConsole);
    console->SearchEdit()->setText("dr");
    QCOMPARE(console->Viewer()->toPlainText(), QString("Text of Dr. Mario"));
    QVERIFY(main.isVisible());
    QVERIFY(!f.program->Context().problems.empty());
  }

  // `hintforge --screenshots` on a damaged issue ends with a non-zero exit
  // and says which file failed.
  void screenshotsOfADamagedIssueFail() {
    struct Case {
      const char* file;
      void (*damage)(const std::string&);
      const char* named;  // what standard error names
    };
    for (const Case& c :
         {Case{"news.blb", DamageBlobFile, "news.mti"}, Case{"news.MTD", CutShort, "news"}}) {
      AppFixture f(AppFixture::DefaultSettings(),
                   [&](const std::string& dir) { c.damage(dir + "/" + c.file); });
      hf::test::TempDir out;
      QProcess run;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("QT_QPA_PLATFORM", "offscreen");
      env.insert("XDG_CONFIG_HOME", QString::fromStdString(out.File("config")));
      env.insert("WINEPREFIX", QString::fromStdString(out.File("no-prefix")));
      env.insert("QT_SCALE_FACTOR", "1");  // one set is enough here
      run.setProcessEnvironment(env);
      run.setWorkingDirectory(QString::fromStdString(f.dir.Path()));
      run.start(HF_HINTFORGE_EXE, {"--screenshots", QString::fromStdString(out.File("shots"))});
      QVERIFY(run.waitForFinished(120000));
      QString errors = QString::fromLocal8Bit(run.readAllStandardError());
      QVERIFY2(run.exitCode() != 0, qPrintable(QString(c.file) + ": " + errors));
      QVERIFY2(errors.contains(c.named), qPrintable(QString(c.file) + ": " + errors));
    }
  }
};

std::unique_ptr<QObject> MakeDamagedIssueTest() {
  return std::make_unique<DamagedIssueTest>();
}

}  // namespace hf::app::test

#include "damaged_issue_test.moc"
