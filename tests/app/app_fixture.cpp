/*
 * Writes a small issue into the fixture's temporary folder, then starts a program on that folder
 * alone; the result of the start is kept for each test to check.
 */
#include "app_fixture.h"

#include "support/issue_fixture.h"

namespace hf::app::test {

Settings AppFixture::DefaultSettings() {
  Settings settings;
  settings.Set("RegistryHive", "/nonexistent/system.reg");
  return settings;
}

AppFixture::AppFixture(Settings settings, const std::function<void(const std::string& issueDir)>& prepare) {
  using hf::test::IssueEntryOf;
  hf::test::WriteIssue(dir.Path(),
                       {IssueEntryOf("Alpha", "Alpha line 1\r\nAlpha line 2"), IssueEntryOf("Abacus"),
                        IssueEntryOf("Bravo", kBravoRtf)},
                       {IssueEntryOf("Walk One")},
                       {IssueEntryOf("Doom", "", "PS2"), IssueEntryOf("Dr. Mario", "", "")});
  if (prepare) prepare(dir.Path());
  // Members are destroyed in reverse order of declaration, so the program goes before the prompts
  // and the folder.
  program = std::make_unique<Program>(prompts, std::move(settings), std::vector<std::string>{dir.Path()});
  started = program->Start();
}

}  // namespace hf::app::test
