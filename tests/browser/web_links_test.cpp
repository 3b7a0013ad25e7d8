#include "browser/web_links.h"

#include <gtest/gtest.h>

#include "support/stand_in.h"

namespace hf {
namespace {

using Args = std::vector<std::string>;

TEST(SubmissionMailto, TakesTheSubjectExactlyAsItStands) {
  Settings settings;
  settings.Set("SubmissionMailAddress", "submit@hintforge.example");
  EXPECT_EQ(SubmissionMailto(settings, ""), "mailto:submit@hintforge.example?subject=");
  // The spaces stay as they are and are not percent-encoded.
  EXPECT_EQ(SubmissionMailto(settings, "Proposol for..."),
            "mailto:submit@hintforge.example?subject=Proposol for...");
  EXPECT_EQ(SubmissionChoices().back(), "Proposol for...");
  EXPECT_EQ(SubmissionChoices().size(), 7u);
}

TEST(OpenWebAddress, HandsTheAddressToTheDesktopsHandler) {
  Settings settings;
  settings.Set("SubmissionMailAddress", "submit@hintforge.example");
  {
    test::StandInPrograms standIns({"xdg-open"});
    OpenWebAddress(settings.ForumUrl());
    Args args;
    ASSERT_TRUE(standIns.Arguments("xdg-open", args));
    // Compares the whole argument list, so an extra argument would fail as well.
    EXPECT_EQ(args, Args{settings.ForumUrl()});
  }
  {
    test::StandInPrograms standIns({"xdg-open"});
    OpenSubmissionMail(settings, kSubmitLinkSubject);
    Args args;
    ASSERT_TRUE(standIns.Arguments("xdg-open", args));
    EXPECT_EQ(args, Args{"mailto:submit@hintforge.example?subject=Submit a link.."});
  }
  // No handler at all: nothing is shown and nothing hangs.
  test::StandInPrograms none({});
  // There is no value to compare; the test passes if the call returns without throwing.
  OpenWebAddress("https://www.hintforge.example/");
}

TEST(LinksButtons, EveryButtonCarriesItsSettingsAddress) {
  Settings settings;
  std::vector<WebButton> network = LinksNetworkButtons(settings);
  ASSERT_EQ(network.size(), 4u);
  // The trailing spaces are part of the caption and have to match exactly.
  EXPECT_EQ(network[0].caption, "HintForge           ");
  EXPECT_EQ(network[0].address, settings.ProductSiteUrl());
  EXPECT_EQ(network[1].address, settings.SiblingService(1).url);
  EXPECT_EQ(network[2].caption, "Questrelay      ");
  EXPECT_EQ(network[3].address, settings.ForumUrl());
  std::vector<WebButton> sites = GameHelpButtons(settings);
  ASSERT_EQ(sites.size(), 11u);
  // The list counts from 0 and Settings from 1, so entry 10 is site 11.
  EXPECT_EQ(sites[10].address, settings.GameHelpSite(11).url);
  EXPECT_EQ(sites[10].caption, settings.GameHelpSite(11).caption);
}

}  // namespace
}  // namespace hf
