// The window test classes, each run by app_test_main.cpp in turn.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

namespace hf::app::test {

std::unique_ptr<QObject> MakeMainWindowTest();
std::unique_ptr<QObject> MakeExportTest();
std::unique_ptr<QObject> MakeSendDialogTest();
std::unique_ptr<QObject> MakeWebPagesTest();
std::unique_ptr<QObject> MakeStartScreenTest();
std::unique_ptr<QObject> MakeUpdateTest();
std::unique_ptr<QObject> MakeDamagedIssueTest();
std::unique_ptr<QObject> MakeLookTest();

}  // namespace hf::app::test
