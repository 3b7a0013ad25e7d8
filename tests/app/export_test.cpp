#include <QFile>
#include <QTest>

#include "app/main_window.h"
#include "app_fixture.h"
#include "app_tests.h"
#include "platform/richtext/rtf_reader.h"
#include "support/temp_dir.h"

namespace hf::app::test {
namespace {

QString SavedText(const QString& path) {
  std::string bytes = hf::test::ReadFileBytes(path.toStdString());
  return QString::fromStdString(ReadRichText(bytes).text);
}

const QString kFooter = " \r\n___________________________\r\n \r\nTaken from HintForge\r\nhttps://www.hintforge.example/"
                        "\r\n___________________________";

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> f_;
  hf::test::TempDir out_;
  IssueViewPage* View(IssueKind kind) { return f_->program->Main().View(kind); }

 private slots:
  void init() {
    f_ = std::make_unique<AppFixture>();
    QVERIFY(f_->started);
  }
  void cleanup() { f_.reset(); }

  void saveWritesTheComposedTextWithItsFooter() {
    QString path = QString::fromStdString(out_.File("alpha.txt"));
    View(IssueKind::kPc)->SearchEdit()->setText("alpha");
    f_->prompts.saveAnswers = {path};
    QTest::mouseClick(View(IssueKind::kPc)->SaveButton(), Qt::LeftButton);
    QCOMPARE(f_->prompts.saveRequests.size(), size_t(1));
    QCOMPARE(f_->prompts.saveRequests[0].initialName, QString("Alpha"));
    QCOMPARE(f_->prompts.saveRequests[0].filter, QString("Textfiles (txt) (*.txt)"));
    QCOMPARE(f_->prompts.saveRequests[0].suffix, QString("txt"));
    QCOMPARE(SavedText(path), "Alpha line 1\r\nAlpha line 2\r\n" + kFooter);
    QCOMPARE(View(IssueKind::kPc)->ExportBox()->toPlainText(),
             QString("Alpha line 1\nAlpha line 2\n") + QString(kFooter).replace("\r\n", "\n"));

    // Again to the same name: replaced, one footer only. The rich-text entry saves its plain text.
    View(IssueKind::kPc)->SearchEdit()->setText("bravo");
    f_->prompts.saveAnswers = {path};
    View(IssueKind::kPc)->SaveClicked();
    QCOMPARE(SavedText(path), "Press F10 twice\r\n" + kFooter);
    QVERIFY(f_->prompts.messages.empty());
  }

  void theInitialNameIsTheViewsOwnTitleAndCancelSavesNothing() {
    View(IssueKind::kConsole)->SearchEdit()->setText("dr");
    View(IssueKind::kConsole)->SaveClicked();
    QCOMPARE(f_->prompts.saveRequests.back().initialName, QString("Dr. Mario"));
    QCOMPARE(View(IssueKind::kConsole)->ExportBox()->toPlainText(), QString());  // nothing composed either
  }

  void aFailedSaveIsReportedAndTheDialogOfferedAgain() {
    QString bad = QString::fromStdString(out_.File("missing folder/a.txt"));
    QString good = QString::fromStdString(out_.File("a.txt"));
    f_->prompts.saveAnswers = {bad, good};
    View(IssueKind::kWalk)->SaveClicked();
    QCOMPARE(f_->prompts.messages.size(), size_t(1));
    QCOMPARE(f_->prompts.messages[0].caption, QString("HintForge 02.2010"));
    QVERIFY(f_->prompts.messages[0].text.startsWith("Cannot create file \"" + bad + "\". "));
    QCOMPARE(f_->prompts.saveRequests.size(), size_t(2));
    QCOMPARE(SavedText(good), "Text of Walk One\r\n" + kFooter);
  }

  void printLaysTheComposedTextOnThePage() {
    QString pdf = QString::fromStdString(out_.File("walk.pdf"));
    QTest::mouseClick(View(IssueKind::kWalk)->PrintButton(), Qt::LeftButton);  // cancelled
    QCOMPARE(f_->prompts.printDialogs, 1);
    QVERIFY(!QFile::exists(pdf));
    f_->prompts.pdfPath = pdf;
    QTest::mouseClick(View(IssueKind::kWalk)->PrintButton(), Qt::LeftButton);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
    QVERIFY(file.size() > 1000);
    QVERIFY(View(IssueKind::kWalk)->ExportBox()->toPlainText().endsWith("___________________________"));
  }
};

std::unique_ptr<QObject> MakeExportTest() { return std::make_unique<ExportTest>(); }

}  // namespace hf::app::test

#include "export_test.moc"
