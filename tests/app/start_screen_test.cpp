#include "app/start_screen.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QImage>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "app/main_window.h"
#include "app/screenshots.h"
#include "app/single_instance.h"
#include "app_fixture.h"
#include "app_tests.h"
#include "support/stand_in.h"

namespace hf::app::test {

class StartScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void captionsStatisticsAndTheNote() {
    AppFixture f;
    QVERIFY(f.started);
    StartScreen& start = f.program->Start_Screen();
    start.show();
    QCOMPARE(start.windowTitle(), QString(" HintForge 02.2010"));
    QCOMPARE(start.size(), QSize(394, 286));
    // The three counts are the record totals of the PC, walkthrough and console data in the
    // fixture.
    QCOMPARE(start.Count(0)->text(), QString("3"));
    QCOMPARE(start.Count(1)->text(), QString("1"));
    QCOMPARE(start.Count(2)->text(), QString("2"));
    QVERIFY(start.Note()->isVisible());
    QVERIFY(start.Note()->toPlainText().endsWith("  was not installed on your System."));
    QVERIFY(!start.DirectUpdateButton()->isVisible());
    QVERIFY(!start.ProgressBar()->isVisible());
    QCOMPARE(start.EnterButton()->text(), QString("-[ Enter HintForge ]-"));
  }

  void oneInstalledEditionShowsDirectUpdate() {
    hf::test::TempDir hiveDir;
    std::string hive = hiveDir.File("system.reg");
    // The text has the form of a registry export with CRLF line ends and names one installed
    // edition. Its "Cheat" value is the folder that the update page shows in Edit3 at the end of
    // this test.
    hf::test::WriteFileBytes(hive,
                             "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2002]\r\n"
                             "\"Cheat\"=\"/data/\"\r\n\"Zahl\"=dword:00000001\r\n");
    Settings settings = AppFixture::DefaultSettings();
    // The hive has to be in the settings before the fixture is built, because building it starts
    // the program, and the start decides whether the note or Direct Update is shown.
    settings.Set("RegistryHive", hive);
    AppFixture f(settings);
    QVERIFY(f.started);
    StartScreen& start = f.program->Start_Screen();
    start.show();
    QVERIFY(!start.Note()->isVisible());
    QVERIFY(start.DirectUpdateButton()->isVisible());
    UpdatePage* update = f.program->Main().Update();
    // Slot 1 belongs to the edition named in the hive. Slot 0 is the counter-check that an edition
    // without a key is not reported as present.
    QCOMPARE(update->PresenceLabel(1)->text(), QString("Yes"));
    QCOMPARE(update->PresenceLabel(0)->text(), QString("No"));
    QCOMPARE(update->Edit3()->text(), QString("/data/"));
  }

  // Return enters the program whichever button has the focus; with the
  // focus on Direct Update it neither updates nor ends the program.
  void returnEntersTheProgram() {
    hf::test::TempDir hiveDir;
    std::string hive = hiveDir.File("system.reg");
    hf::test::WriteFileBytes(hive,
                             "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\hintforge\\Base2002]\r\n"
                             "\"Cheat\"=\"/data/\"\r\n\"Zahl\"=dword:00000001\r\n");
    Settings settings = AppFixture::DefaultSettings();
    settings.Set("RegistryHive", hive);
    AppFixture f(settings);
    StartScreen& start = f.program->Start_Screen();
    start.show();
    QVERIFY(start.EnterButton()->isDefault());
    QVERIFY(start.DirectUpdateButton()->isVisible());
    // A focused push button can take Return for itself ahead of the default one, so the focus is
    // put on the button that must not react.
    start.DirectUpdateButton()->setFocus();
    QTest::keyClick(start.DirectUpdateButton(), Qt::Key_Return);
    QCOMPARE(f.prompts.modalTitles, QStringList{" HintForge 02.2010"});
    QVERIFY(f.prompts.messages.empty());
    // Asks for isHidden rather than !isVisible: a child of a closed window is never visible, while
    // isHidden tells whether the bar itself was shown, which an update would have done.
    QVERIFY(start.ProgressBar()->isHidden());
  }

  void buttonsAboutEnterAndNewVersion() {
    AppFixture f;
    StartScreen& start = f.program->Start_Screen();
    start.show();
    QTest::mouseClick(start.AboutButton(), Qt::LeftButton);
    QCOMPARE(f.prompts.modalTitles, QStringList{"Hintforge"});

    hf::test::StandInPrograms standIns({"xdg-open"});
    QTest::mouseClick(start.NewVersionButton(), Qt::LeftButton);
    std::vector<std::string> args;
    QVERIFY(standIns.Arguments("xdg-open", args));
    // Comparing the whole list proves that the page's address is the only argument passed.
    QCOMPARE(args, std::vector<std::string>{f.program->Context().settings.DownloadPageUrl()});

    // Enter: the main window modally, then the start screen closes, which ends the program.
    QWidget* shownWhileModal = nullptr;
    // Runs while the main window is modal. It picks the start screen if that is still visible, so
    // finding the main window below proves that the start screen was out of sight by then. It is
    // set after the About click, so that dialog does not reach it.
    f.prompts.onModal = [&](QDialog& d) { shownWhileModal = start.isVisible() ? &start : &d; };
    QTest::mouseClick(start.EnterButton(), Qt::LeftButton);
    QCOMPARE(f.prompts.modalTitles.back(), QString(" HintForge 02.2010"));
    QCOMPARE(shownWhileModal, static_cast<QWidget*>(&f.program->Main()));
    QVERIFY(!start.isVisible());
  }

  void aSecondStartBringsTheFirstForward() {
    // The process id in the name keeps test runs that go on at the same time from answering each
    // other.
    QString name =
        QDir::tempPath() + "/hintforge-test-" + QString::number(QCoreApplication::applicationPid());
    QWidget window;
    // Showing the window gives it the native handle that the spy below needs, and minimized is the
    // state that BringForward has to undo.
    window.showMinimized();
    SingleInstance first(name);
    int activations = 0;
    QVERIFY(first.Listen([&] {
      ++activations;
      BringForward(window);
    }));
    // The spy is in place before the hand-over, so the state change cannot slip by before the wait
    // begins.
    QSignalSpy restored(window.windowHandle(), &QWindow::windowStateChanged);
    SingleInstance second(name);
    QVERIFY(second.HandOverToRunning());
    QVERIFY(restored.wait());  // the first serves the request from its event loop
    QCOMPARE(activations, 1);
    QVERIFY(!window.isMinimized());
    // Nobody listens under this name, so the hand-over must report false and not claim a running
    // program.
    SingleInstance alone(name + "-none");
    QVERIFY(!alone.HandOverToRunning());
  }

  // Two real starts of the program: the second hands over to the first and
  // ends without a window, and the first keeps running.
  void aSecondProgramEndsAndTheFirstKeepsRunning() {
    AppFixture f;  // its folder holds the issue tables the program opens
    hf::test::TempDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run without a display. The other folders are private
    // to this test, so neither a copy the user has running nor the user's own configuration plays
    // a part.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(runtime.File("config")));
    env.insert("WINEPREFIX", QString::fromStdString(runtime.File("no-prefix")));
    auto start = [&](QProcess& process) {
      process.setProcessEnvironment(env);
      process.setWorkingDirectory(QString::fromStdString(f.dir.Path()));
      process.start(HF_HINTFORGE_EXE, {});
    };
    // Has to match the socket name the program builds for itself, including the user name; if the
    // two drift apart, the wait below ends in its timeout.
    QString socket = QString::fromStdString(runtime.Path()) + "/hintforge-" +
                     qEnvironmentVariable("USER", "user") + ".socket";
    // Watching starts before the first process, so its changes to the folder are noticed. The
    // folder can also change for other reasons, which is why the loop looks for the socket again
    // after every signal.
    QFileSystemWatcher watcher({QString::fromStdString(runtime.Path())});
    QSignalSpy runtimeChanged(&watcher, &QFileSystemWatcher::directoryChanged);
    QProcess first;
    start(first);
    QVERIFY(first.waitForStarted());
    // The first listens once its socket is there (its attachment folder comes first).
    while (!QFile::exists(socket)) QVERIFY2(runtimeChanged.wait(20000), "the first start made no socket");

    QProcess second;
    start(second);
    // A second start that did not hand over would keep running, and this wait would end after 20
    // seconds with a failure.
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // The first start does not end by itself, so it is killed, then waited for so that the process
    // is gone before its QProcess and folders are.
    first.kill();
    first.waitForFinished();
  }

  void screenshotsOfEveryWindowAndPage() {
    AppFixture f;
    hf::test::TempDir out;
    ScreenshotRun run = WriteScreenshots(*f.program, QString::fromStdString(out.Path()));
    QVERIFY2(run.problems.isEmpty(), qPrintable(run.problems.join("\n")));
    const QStringList& files = run.written;
    // An exact count: a window or page added to or dropped from the screenshot run has to be
    // reflected here.
    QCOMPARE(files.size(), 13);
    for (const QString& file : files) {
      QImage image(file);
      // Loading the file back catches one that is missing or unreadable, and the width catches a
      // picture too small to be a window.
      QVERIFY2(!image.isNull() && image.width() > 100, qPrintable(file));
    }
    QVERIFY(files.contains(QString::fromStdString(out.File("main_4_update.png"))));
    QVERIFY(files.contains(QString::fromStdString(out.File("main_4_update_after_demo_undo.png"))));
  }
};

// Hands the test out under its base type; the caller owns it.
std::unique_ptr<QObject> MakeStartScreenTest() {
  return std::make_unique<StartScreenTest>();
}

}  // namespace hf::app::test

#include "start_screen_test.moc"
