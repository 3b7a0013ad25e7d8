// The web and mail addresses behind the buttons of the Info, News, Links and
// Update pages and the start screen. Every address is a setting; a button
// hands its address to the shell (xdg-open), whose result is ignored, so
// nothing is shown when no browser or mail client is there.
//
//   for (const WebButton& b : LinksNetworkButtons(settings)) addButton(b.caption, [=] { OpenWebAddress(b.address); });
//   OpenSubmissionMail(settings, comboText);
//
// Free functions; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "platform/settings.h"

namespace hf {

struct WebButton {
  std::string caption;
  std::string address;
};

// The "[ HintForge Network ]" frame of the Links page: "HintForge           ",
// "Ludonotes             ", "Questrelay      ", "HintForge-Forum".
std::vector<WebButton> LinksNetworkButtons(const Settings& settings);
// The eleven game-help buttons of the "[ Links ]" frame, captions from the settings.
std::vector<WebButton> GameHelpButtons(const Settings& settings);

// The Info page's "Your Choice" list, in order.
const std::vector<std::string>& SubmissionChoices();
inline constexpr const char* kSubmitLinkSubject = "Submit a link..";

// "mailto:" + SubmissionMailAddress + "?subject=" + subject, exactly so, with
// no encoding of blanks or other characters.
std::string SubmissionMailto(const Settings& settings, const std::string& subject);

// Asks the shell to open `address` (verb "Open"); the result is ignored.
void OpenWebAddress(const std::string& address);
// The submission mail (verb "open").
void OpenSubmissionMail(const Settings& settings, const std::string& subject);

}  // namespace hf
