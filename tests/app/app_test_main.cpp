// Runs every window test class on the offscreen platform, or only the class
// named first (its name without the namespace, as "LookTest"), with the
// arguments after it (QTest's options and test functions):
//
//   test_app                                  every class
//   test_app LookTest everyCaptionIsWhole     one function of one class
//
// The exit code is the number of classes that failed.
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <vector>

#include "app_tests.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  using namespace hf::app::test;
  const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  std::vector<char*> args(argv, argv + argc);
  if (only) args.erase(args.begin() + 1);
  int failed = 0;
  bool found = false;
  for (auto make : {MakeMainWindowTest, MakeExportTest, MakeSendDialogTest, MakeWebPagesTest,
                    MakeStartScreenTest, MakeUpdateTest, MakeDamagedIssueTest, MakeLookTest}) {
    std::unique_ptr<QObject> test = make();
    QByteArray name = test->metaObject()->className();
    if (only && !name.endsWith(QByteArray("::") + only)) continue;
    found = true;
    failed += QTest::qExec(test.get(), int(args.size()), args.data()) != 0;
  }
  if (only && !found) {
    std::fprintf(stderr, "test_app: no test class %s\n", only);
    return 1;
  }
  return failed;
}
