// Test double: a NewsViewHost whose answers the test sets and which records what the view
// asks it to do.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "news/view/news_view_host.h"

namespace news_view_test {

class RecordingNewsViewHost : public NewsViewHost {
 public:
  std::string foregroundURL;
  int64_t activePage = -1;
  sdk::EdgeInsets insets{};
  // Every openURL: the address and the reason.
  std::vector<std::pair<std::string, int32_t>> opened;
  int titleBarSwitches = 0;
  // Every country list's answer: whether an edition was chosen.
  std::vector<bool> editionChoices;

  std::string foregroundPageURL() const override { return foregroundURL; }
  int64_t startPageActivePage() const override { return activePage; }
  void openURL(const sdk::URL& url, int32_t reason) override { opened.emplace_back(url.absoluteString(), reason); }
  sdk::EdgeInsets newsContentInsets() const override { return insets; }
  void showNewsArticleTitleBar() override { titleBarSwitches++; }
  void newsCountriesAndLanguagesUpdated(bool haveChoice) override { editionChoices.push_back(haveChoice); }
};

}  // namespace news_view_test
