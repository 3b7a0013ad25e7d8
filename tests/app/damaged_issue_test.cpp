// The program with damaged or missing issue files: an entry whose text the
// engine cannot read shows the error in the viewer and the program goes on;
// a run without a user (`--screenshots`) fails on it, naming the file; what
// stops the start is said in the application's error box, naming the file
// or the folders and what is wrong with them.
#include <QDir>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/main_window.h"
#include "app/start_screen.h"
#include "app_fixture.h"
#include "app_tests.h"
#include "common/byte_order.h"
#include "issue/issue_name.h"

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

// Cuts the file short, past its header: the records the indexes name are gone.
void CutShort(const std::string& path) {
  std::string bytes = hf::test::ReadFileBytes(path);
  hf::test::WriteFileBytes(path, bytes.substr(0, std::min<size_t>(bytes.size() / 2, 64)));
}

// Makes the issue's folder and its files read-only, as an installation that
// belongs to another user.
void MakeReadOnly(const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::perms read = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms pass = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  for (const auto& f : fs::directory_iterator(dir)) fs::permissions(f.path(), read);
  fs::permissions(dir, read | pass);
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

  // What keeps the program from starting is one error box, captioned with
  // the application title, that names the file and says what is wrong with
  // it; only damage suggests a rebuild, and nothing claims the table is in
  // use when it is not.
  void whatStopsTheStartIsSaidInTheErrorBox() {
    struct Case {
      const char* what;
      const char* file;                                 // changed in the issue's folder
      std::function<void(const std::string&)> change;   // given the file's path
      std::function<QString(const std::string&)> says;  // the message holds this, given the folder
      bool suggestsRebuild;
    };
    const Case cases[] = {
        {"a missing index file", "news.mb1", [](const std::string& path) { std::filesystem::remove(path); },
         [](const std::string& dir) { return QString::fromStdString(dir + "/news.mb1 does not exist"); },
         false},
        {"a truncated blob file", "news.blb",
         [](const std::string& path) {
           std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
         },
         [](const std::string& dir) { return QString::fromStdString(dir + "/news.blb: the file length "); },
         true},
        {"a missing table", "walks.mti", [](const std::string& path) { std::filesystem::remove(path); },
         [](const std::string& dir) {
           return QString::fromStdString("The issue table " + dir + "/walks.mti is missing.");
         },
         false},
    };
    for (const Case& c : cases) {
      AppFixture f(AppFixture::DefaultSettings(),
                   [&](const std::string& dir) { c.change(dir + "/" + c.file); });
      QVERIFY2(!f.started, c.what);
      QCOMPARE(f.prompts.messages.size(), size_t(1));
      const ScriptedPrompts::ShownMessage& shown = f.prompts.messages[0];
      QString said = QString(c.what) + ": " + shown.text;
      QVERIFY2(shown.error, qPrintable(said));
      QCOMPARE(shown.caption, QString(kApplicationTitle));
      QVERIFY2(shown.text.contains(c.says(f.dir.Path())), qPrintable(said));
      QVERIFY2(!shown.text.contains("exclusive use"), qPrintable(said));
      QVERIFY2(shown.text.contains("Suggest rebuild") == c.suggestsRebuild, qPrintable(said));
    }
  }

  // Started in a folder without the issue, and none installed: the error box
  // names every folder looked in, the one the user started in first.
  void noIssueTablesNamesEveryFolderLookedIn() {
    hf::test::TempDir startedIn;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromStdString(startedIn.Path())));
    const std::vector<std::string> folders = IssueFolders();
    ScriptedPrompts prompts;
    Program program(prompts, AppFixture::DefaultSettings(), folders);
    const bool started = program.Start();
    QDir::setCurrent(before);
    QVERIFY2(!started, "a folder the program looks in beside the working folder holds an issue");
    QCOMPARE(folders.front(), QDir(QString::fromStdString(startedIn.Path())).canonicalPath().toStdString());
    QCOMPARE(prompts.messages.size(), size_t(1));
    QVERIFY(prompts.messages[0].error);
    QCOMPARE(prompts.messages[0].caption, QString(kApplicationTitle));
    for (const std::string& folder : folders)
      QVERIFY2(prompts.messages[0].text.contains(QString::fromStdString(folder)),
               qPrintable(prompts.messages[0].text));
  }

  // An issue installed where the user cannot write (read-only files in a
  // read-only folder) opens as any other: no message, every view readable.
  void anIssueInAReadOnlyFolderOpens() {
    AppFixture f(AppFixture::DefaultSettings(), MakeReadOnly);
    QVERIFY(f.started);
    QVERIFY(f.prompts.messages.empty());
    StartScreen& start = f.program->Start_Screen();
    start.show();
    QCOMPARE(start.Count(0)->text(), QString("3"));
    MainWindow& main = f.program->Main();
    main.show();
    IssueViewPage* pc = main.View(IssueKind::kPc);
    pc->SearchEdit()->setText("al");
    QCOMPARE(pc->Viewer()->toPlainText(), QString("Alpha line 1\nAlpha line 2"));
    QVERIFY(f.program->Context().problems.empty());
  }

  // `hintforge --screenshots` on a damaged issue ends with a non-zero exit
  // and says which file failed.
  void screenshotsOfADamagedIssueFail() {
    struct Case {
      const char* file;
      void (*damage)(const std::string&);
      const char* named;  // what standard error names
    };
    for (const Case& c : {Case{"news.blb", DamageBlobFile, "news.mti"}, Case{"news.MTD", CutShort, "news"}}) {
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
