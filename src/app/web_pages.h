// The main window's Info, News and Links pages: frames of texts and
// pictures, and buttons that open the settings' web addresses or the
// submission mail through the shell (web_links.h).
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <vector>

#include "platform/settings.h"

namespace hf::app {

// "-[ Info ]-": submissions, newsletter and forum.
class InfoPage : public QWidget {
 public:
  explicit InfoPage(const Settings& settings, QWidget* parent = nullptr);
  QComboBox* Choice() const { return choice_; }
  QPushButton* SubmitButton() const { return submit_; }
  QPushButton* SubscribeButton() const { return subscribe_; }
  QPushButton* ForumButton() const { return forum_; }

 private:
  QComboBox* choice_;
  QPushButton* submit_;
  QPushButton* subscribe_;
  QPushButton* forum_;
};

// "-[ News ]-": the database edition 2010 and its download.
class NewsPage : public QWidget {
 public:
  explicit NewsPage(const Settings& settings, QWidget* parent = nullptr);
  QPushButton* DownloadButton() const { return download_; }

 private:
  QPushButton* download_;
};

// "-[ Links ]-": the network's sites, the portals, the game-help sites and
// the link submission.
class LinksPage : public QWidget {
 public:
  explicit LinksPage(const Settings& settings, QWidget* parent = nullptr);
  // Every address button of the page, top to bottom, "Submit a link " last.
  const std::vector<QPushButton*>& Buttons() const { return buttons_; }

 private:
  std::vector<QPushButton*> buttons_;
};

}  // namespace hf::app
