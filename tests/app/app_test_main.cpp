// Runs every window test class on the offscreen platform; the exit code is
// the number of classes that failed.
#include <QApplication>
#include <QTest>

#include "app_tests.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  using namespace hf::app::test;
  int failed = 0;
  for (auto make : {MakeMainWindowTest, MakeExportTest, MakeSendDialogTest, MakeWebPagesTest,
                    MakeStartScreenTest, MakeUpdateTest, MakeDamagedIssueTest, MakeLookTest}) {
    std::unique_ptr<QObject> test = make();
    failed += QTest::qExec(test.get(), argc, argv) != 0;
  }
  return failed;
}
