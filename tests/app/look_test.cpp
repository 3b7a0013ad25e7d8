// How the windows look: every caption whole (at the default font, a larger
// one, and in test programs started at QT_FONT_DPI=120 and
// QT_SCALE_FACTOR=2), the main window free to grow, flat buttons that show the
// keyboard focus and their disabled state, pictures sharp at twice the
// scale, and the Credits text as described.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>

#include "app/about_dialogs.h"
#include "app/form_widgets.h"
#include "app/main_window.h"
#include "app/pictures.h"
#include "app/send_dialog.h"
#include "app/start_screen.h"
#include "app_fixture.h"
#include "app_tests.h"

namespace hf::app::test {
namespace {

// The captions of `window`'s visible widgets that do not get the room
// their text needs: labels, buttons, frame titles and the read-only texts
// shown line by line (a scrolling text may hide lines, not cut them).
QStringList CutCaptions(QWidget& window) {
  QStringList cut;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window)) continue;
    QString name = window.objectName() + "/" + w->metaObject()->className() + ": ";
    if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull()) {
      if (label->text().trimmed().isEmpty()) continue;
      QSize need = label->sizeHint();
      if (label->width() < need.width() || label->height() < need.height()) cut << name + label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
      if (button->width() < button->sizeHint().width()) cut << name + button->text();
    } else if (auto* frame = qobject_cast<QGroupBox*>(w); frame && !frame->title().isEmpty()) {
      if (frame->width() < frame->fontMetrics().horizontalAdvance(frame->title()) + 16)
        cut << name + frame->title();
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(w);
               text && text->lineWrapMode() == QPlainTextEdit::NoWrap) {
      QFontMetrics metrics(text->font());
      int margins = 2 * int(text->document()->documentMargin());
      QStringList lines = text->toPlainText().split('\n');
      for (const QString& line : lines)
        if (metrics.horizontalAdvance(line) + margins > text->viewport()->width()) cut << name + line;
      bool scrolls = text->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
      if (!scrolls && int(lines.size()) * metrics.lineSpacing() + margins > text->viewport()->height())
        cut << name + "(lines cut at the bottom) " + lines.last();
    }
  }
  return cut;
}

QStringList CutCaptionsShown(QWidget& window, const QString& name) {
  window.setObjectName(name);
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.show();
  QApplication::processEvents();
  QStringList cut = CutCaptions(window);
  window.hide();
  return cut;
}

// Every window and page of a program started on the fixture's issue.
QStringList CutCaptionsEverywhere() {
  Settings settings = AppFixture::DefaultSettings();
  AppFixture f(settings);
  if (!f.started) return {"the program did not start"};
  QStringList cut = CutCaptionsShown(f.program->Start_Screen(), "start");
  MainWindow& main = f.program->Main();
  for (int page = 0; page < MainWindow::kPageCount; ++page) {
    main.ShowPage(MainWindow::Page(page));
    cut << CutCaptionsShown(main, QString("main page %1").arg(page + 1));
  }
  // The update page after an update that found and wrote every edition.
  EditionBox written = main.Box();
  for (EditionBoxRow& row : written.rows) {
    row.presence = "Yes";
    row.checkMarkVisible = true;
  }
  written.successLabelVisible = true;
  main.Update()->ShowBox(written);
  main.ShowPage(MainWindow::kUpdate);
  cut << CutCaptionsShown(main, "main page 4 after an update");
  AboutDialog about(settings);
  cut << CutCaptionsShown(about, "about");
  CreditsDialog credits;
  cut << CutCaptionsShown(credits, "credits");
  SendDialog send(f.program->Context(), IssueKind::kPc, main.View(IssueKind::kPc)->DataSet());
  cut << CutCaptionsShown(send, "send");
  return cut;
}

}  // namespace

class LookTest : public QObject {
  Q_OBJECT

 private slots:
  void everyCaptionIsWhole() {
    // Said for the runs below, which start this check at another scale.
    qInfo("device pixel ratio %g", qApp->devicePixelRatio());
    QStringList cut = CutCaptionsEverywhere();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
  }

  // The check above in this test program started as a desktop set to 120
  // dots per inch starts it (QT_FONT_DPI=120, which Qt turns into a scale
  // of 1.25 for the whole window), and at twice the scale.
  void everyCaptionIsWholeAtTheDesktopsScale_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("ratio");
    QTest::newRow("QT_FONT_DPI=120") << "QT_FONT_DPI"
                                     << "120"
                                     << "1.25";
    QTest::newRow("QT_SCALE_FACTOR=2") << "QT_SCALE_FACTOR"
                                       << "2"
                                       << "2";
  }
  void everyCaptionIsWholeAtTheDesktopsScale() {
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, ratio);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"LookTest", "everyCaptionIsWhole"});
    QVERIFY(child.waitForFinished(120000));
    QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(output.contains("device pixel ratio " + ratio), qPrintable(output));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
  }

  // A quarter larger fonts (as with QT_FONT_DPI=120): the windows grow to
  // hold their captions.
  void everyCaptionIsWholeWithLargerFonts() {
    QFont normal = QApplication::font();
    QFont larger = normal;
    larger.setPointSizeF(normal.pointSizeF() * 1.25);
    QApplication::setFont(larger);
    QStringList cut = CutCaptionsEverywhere();
    QApplication::setFont(normal);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
  }

  void theMainWindowOpensAtItsSizeAndMayGrow() {
    AppFixture f;
    QVERIFY(f.started);
    MainWindow& main = f.program->Main();
    main.show();
    // On failure: what each page and the parts around them need.
    QStringList needs;
    for (QWidget* part : main.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      needs << QString("%1 %2x%3")
                   .arg(part->metaObject()->className())
                   .arg(part->minimumSizeHint().width())
                   .arg(part->minimumSizeHint().height());
    for (int page = 0; page < MainWindow::kPageCount; ++page) {
      main.ShowPage(MainWindow::Page(page));
      QWidget* shown = main.findChild<QStackedWidget*>()->currentWidget();
      needs << QString("page %1: %2x%3")
                   .arg(page + 1)
                   .arg(shown->minimumSizeHint().width())
                   .arg(shown->minimumSizeHint().height());
    }
    main.ShowPage(MainWindow::kPcCheats);
    QVERIFY2(main.size() == QSize(797, 565), qPrintable(needs.join(", ")));
    main.resize(1100, 800);
    QCOMPARE(main.size(), QSize(1100, 800));
    // The grid and the viewer take the new room.
    IssueViewPage* pc = main.View(IssueKind::kPc);
    QApplication::processEvents();
    QVERIFY(pc->Grid()->height() > 500);
    QVERIFY(pc->Viewer()->width() > 600);
  }

  void flatButtonsShowTheFocusAndWhenTheyAreDisabled() {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    QPushButton* enter = FlatButton("-[ Enter HintForge ]-", "", &window);
    QPushButton* update = FlatButton("-[ Direct Update ]-   ", "", &window);
    row->addWidget(enter);
    row->addWidget(update);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    enter->setFocus();
    QImage plain = update->grab().toImage();
    update->setFocus();
    QVERIFY(update->hasFocus());
    QVERIFY(update->grab().toImage() != plain);
    QCOMPARE(update->cursor().shape(), Qt::PointingHandCursor);

    enter->setFocus();
    window.setEnabled(false);
    QVERIFY(update->grab().toImage() != plain);
    QCOMPARE(update->cursor().shape(), Qt::ArrowCursor);
    window.setEnabled(true);
    QCOMPARE(update->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!update->autoDefault() && !update->isDefault());
  }

  void picturesArePaintedAtTheRatioAsked() {
    for (qreal ratio : {1.0, 2.0}) {
      QPixmap logo = LogoPicture(350, 64, ratio);
      QCOMPARE(logo.devicePixelRatio(), ratio);
      QCOMPARE(logo.size(), QSize(350, 64) * ratio);
      QCOMPARE(logo.deviceIndependentSize(), QSizeF(350, 64));
      // Painted over its whole area, not in a corner of it.
      QImage image = logo.toImage();
      QVERIFY(image.pixelColor(image.width() - 2, image.height() - 2).alpha() == 255);
      QCOMPARE(PagePicture("Update", 150, 110, ratio).size(), QSize(150, 110) * ratio);
    }
  }

  void creditsStartWithAnEmptyLine() {
    CreditsDialog credits;
    QTextDocument* text = credits.Text()->document();
    QCOMPARE(text->blockCount(), 2);
    QCOMPARE(text->firstBlock().text(), QString());
    QCOMPARE(text->lastBlock().text(), QString("and much more..."));
    QCOMPARE(int(text->lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask),
             int(Qt::AlignHCenter));
  }
};

std::unique_ptr<QObject> MakeLookTest() {
  return std::make_unique<LookTest>();
}

}  // namespace hf::app::test

#include "look_test.moc"
