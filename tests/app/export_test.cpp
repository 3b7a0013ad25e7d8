/*
 * Drives the save and print actions of the program's views and checks both the files they write
 * and the views' export boxes. Each test runs on a fresh program: it queues answers in the
 * scripted prompts, triggers the action, then looks at the recorded requests and the output. Saved
 * files are read back as rich text, while a printed PDF is judged by the characters its font maps
 * list.
 */
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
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

const QString kFooter =
    " \r\n___________________________\r\n \r\nTaken from HintForge\r\nhttps://www.hintforge.example/"
    "\r\n___________________________";

// The characters a PDF's text shows, read from the ToUnicode maps of its
// embedded fonts (streams inflated where compressed): "<glyph> <unicode>" pairs, and
// "<first> <last> <unicode>" or "<first> <last> [<unicode> ...]" ranges.
QSet<uint> ShownCharacters(const QByteArray& pdf) {
  // A set, because several fonts may map the same character and a stretch of the file may be
  // scanned twice.
  QSet<uint> shown;
  static const QRegularExpression kChar(R"(<[0-9A-Fa-f]+>\s*<([0-9A-Fa-f]+)>)");
  static const QRegularExpression kRange(
      R"(<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(\[[^\]]*\]|<[0-9A-Fa-f]+>))");
  static const QRegularExpression kHex(R"(<([0-9A-Fa-f]+)>)");
  // The word inside "endstream" matches too. After the last one no further "endstream" follows, so
  // the loop breaks there.
  for (qsizetype at = pdf.indexOf("stream"); at >= 0; at = pdf.indexOf("stream", at + 1)) {
    qsizetype begin = pdf.indexOf('\n', at) + 1;
    qsizetype end = pdf.indexOf("endstream", begin);
    if (begin <= 0 || end < 0) break;
    // Room for 1 MiB. Data that is not zlib, or inflates to more, makes uncompress fail, and the
    // raw bytes are scanned instead. On success size changes from the capacity to the inflated
    // length.
    QByteArray out(1 << 20, '\0');
    uLongf size = uLongf(out.size());
    bool inflated =
        uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                   reinterpret_cast<const Bytef*>(pdf.constData() + begin), uLong(end - begin)) == Z_OK;
    QString text = QString::fromLatin1(inflated ? out.left(qsizetype(size)) : pdf.mid(begin, end - begin));
    // A pair such as "<0003> <0057>" adds only its second value, 0x57, which is 'W'.
    for (qsizetype s = text.indexOf("beginbfchar"); s >= 0; s = text.indexOf("beginbfchar", s + 1))
      for (auto m = kChar.globalMatch(text.mid(s, text.indexOf("endbfchar", s) - s)); m.hasNext();)
        shown << m.next().captured(1).toUInt(nullptr, 16);
    for (qsizetype s = text.indexOf("beginbfrange"); s >= 0; s = text.indexOf("beginbfrange", s + 1)) {
      for (auto m = kRange.globalMatch(text.mid(s, text.indexOf("endbfrange", s) - s)); m.hasNext();) {
        QRegularExpressionMatch range = m.next();
        QString target = range.captured(3);
        // The array form names one character per glyph: "<01> <03> [<0041> <0042> <0050>]" adds A,
        // B and P.
        if (target.startsWith('[')) {
          for (auto h = kHex.globalMatch(target); h.hasNext();)
            shown << h.next().captured(1).toUInt(nullptr, 16);
        } else {
          // Both ends of the range count, hence <= below: "<10> <12> <0061>" gives a count of 2
          // and adds 0x61, 0x62 and 0x63.
          uint first = target.mid(1, target.size() - 2).toUInt(nullptr, 16);
          uint count = range.captured(2).toUInt(nullptr, 16) - range.captured(1).toUInt(nullptr, 16);
          for (uint i = 0; i <= count; ++i) shown << first + i;
        }
      }
    }
  }
  return shown;
}

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<AppFixture> f_;
  // Shared by all the tests of this object, unlike the program, so files written by one test are
  // still there in the next.
  hf::test::TempDir out_;
  IssueViewPage* View(IssueKind kind) { return f_->program->Main().View(kind); }

 private slots:
  void init() {
    f_ = std::make_unique<AppFixture>();
    // When this fails QTest skips the test function, so the tests can use the program without
    // checking it again.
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
    // The box gives its text with bare \n line ends, while the saved file has \r\n, so the footer
    // is converted before comparing.
    QCOMPARE(View(IssueKind::kPc)->ExportBox()->toPlainText(),
             QString("Alpha line 1\nAlpha line 2\n") + QString(kFooter).replace("\r\n", "\n"));

    // Again to the same name: replaced, one footer only. The rich-text entry saves its plain text.
    View(IssueKind::kPc)->SearchEdit()->setText("bravo");
    // The first save used up the only queued answer; without a new one this save would be
    // cancelled.
    f_->prompts.saveAnswers = {path};
    View(IssueKind::kPc)->SaveClicked();
    QCOMPARE(SavedText(path), "Press F10 twice\r\n" + kFooter);
    QVERIFY(f_->prompts.messages.empty());
  }

  void theInitialNameIsTheViewsOwnTitleAndCancelSavesNothing() {
    View(IssueKind::kConsole)->SearchEdit()->setText("dr");
    // No answer is queued, so the dialog cancels, but its request is recorded first and can still
    // be checked.
    View(IssueKind::kConsole)->SaveClicked();
    QCOMPARE(f_->prompts.saveRequests.back().initialName, QString("Dr. Mario"));
    QCOMPARE(View(IssueKind::kConsole)->ExportBox()->toPlainText(), QString());  // nothing composed either
  }

  // The save dialog opens where the user can write (the documents folder,
  // else home), not in the issue's folder the program was started from;
  // after a save, in the folder saved to.
  void theSaveDialogOpensWhereTheUserCanWrite() {
    View(IssueKind::kPc)->SaveClicked();  // cancelled
    QString first = f_->prompts.saveRequests.back().folder;
    QVERIFY2(first == QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) ||
                 first == QDir::homePath(),
             qPrintable(first));
    f_->prompts.saveAnswers = {QString::fromStdString(out_.File("a.txt"))};
    // Saved from one view and asked from another: the folder last saved to is shared between
    // views. The second dialog finds no answer left and cancels.
    View(IssueKind::kWalk)->SaveClicked();
    View(IssueKind::kConsole)->SaveClicked();
    QCOMPARE(f_->prompts.saveRequests.back().folder, QString::fromStdString(out_.Path()));
  }

  void aFailedSaveIsReportedAndTheDialogOfferedAgain() {
    QString bad = QString::fromStdString(out_.File("missing folder/a.txt"));
    QString good = QString::fromStdString(out_.File("a.txt"));
    // One call of SaveClicked uses both answers: the first fails because its folder does not
    // exist, the second goes to the dialog offered again.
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
    // Reading moves the file position past these five bytes, so they are put back in front of the
    // rest before the characters are collected.
    QVERIFY(file.read(5) == "%PDF-");
    QVERIFY(file.size() > 1000);
    QVERIFY(View(IssueKind::kWalk)->ExportBox()->toPlainText().endsWith("___________________________"));
    // The page shows the composed text and nothing else: no page number
    // (neither the entry nor the footer holds a digit).
    QSet<uint> shown = ShownCharacters(file.readAll().prepend("%PDF-"));
    // Finding characters known to be on the page proves the font maps were read; otherwise the
    // missing '1' would prove nothing.
    QVERIFY(shown.contains('W') && shown.contains('_'));
    QVERIFY(!shown.contains('1'));
  }
};

std::unique_ptr<QObject> MakeExportTest() {
  return std::make_unique<ExportTest>();
}

}  // namespace hf::app::test

#include "export_test.moc"
