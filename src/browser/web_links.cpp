/*
 * Pairs button captions with addresses from the settings and passes chosen addresses to the shell.
 * The submission mail takes the same route, as a mailto address built first.
 */
#include "browser/web_links.h"

#include "platform/shell.h"

namespace hf {

std::vector<WebButton> LinksNetworkButtons(const Settings& settings) {
  return {{"HintForge           ", settings.ProductSiteUrl()},
          {"Ludonotes             ", settings.SiblingService(1).url},
          {"Questrelay      ", settings.SiblingService(2).url},
          {"HintForge-Forum", settings.ForumUrl()}};
}

std::vector<WebButton> GameHelpButtons(const Settings& settings) {
  std::vector<WebButton> buttons;
  // Site numbers start at 1, so the loop includes kGameHelpSiteCount itself.
  for (int i = 1; i <= Settings::kGameHelpSiteCount; ++i) {
    WebLink site = settings.GameHelpSite(i);
    buttons.push_back({site.caption, site.url});
  }
  return buttons;
}

const std::vector<std::string>& SubmissionChoices() {
  // Static because callers get a reference; the list is built once, on the first call.
  static const std::vector<std::string> choices = {
      "Submit a Cheat",    "Submit a Hint",           "Submit Tips",    "Submit a HexCheat",
      "Submit a Solution", "New Future for DataBase", "Proposol for..."};
  return choices;
}

std::string SubmissionMailto(const Settings& settings, const std::string& subject) {
  return "mailto:" + settings.SubmissionMailAddress() + "?subject=" + subject;
}

void OpenWebAddress(const std::string& address) {
  ShellExecute("Open", address);
}

// The subject goes into the address as given, so "Submit a Cheat" keeps its blanks.
void OpenSubmissionMail(const Settings& settings, const std::string& subject) {
  ShellExecute("open", SubmissionMailto(settings, subject));
}

}  // namespace hf
