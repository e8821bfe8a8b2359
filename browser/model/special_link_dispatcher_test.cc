// The special-link dispatcher: the order its handlers are asked in, registration, and
// opening on the main thread whatever thread asks.
#include "browser/model/special_link_dispatcher.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"

namespace {

using zarvo::SpecialLinkDispatcher;
using zarvo::SpecialLinkHandler;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// Takes URLs of one scheme; its openURL answers `opens` and appends its name to a shared
// log, with "@main" when it ran on the main thread.
class NamedHandler : public SpecialLinkHandler {
 public:
  NamedHandler(std::string name, std::string scheme, bool external, bool opens, std::vector<std::string>* log)
      : name_(std::move(name)), scheme_(std::move(scheme)), external_(external), opens_(opens), log_(log) {}
  bool canOpenURL(const sdk::URL& url) override { return url.scheme() == std::optional<std::string>(scheme_); }
  bool openURL(const sdk::URL& url) override {
    if (!canOpenURL(url)) return false;
    log_->push_back(name_ + (sdk::Thread::isMainThread() ? "@main" : "@other"));
    return opens_;
  }
  bool isExternal() override { return external_; }

 private:
  std::string name_, scheme_;
  bool external_, opens_;
  std::vector<std::string>* log_;
};

TEST(SpecialLinkDispatcherTest, TheFirstHandlerThatTakesAURLAnswersForIt) {
  std::vector<std::string> log;
  auto refuses = std::make_shared<NamedHandler>("refuses", "tel", false, false, &log);
  auto calls = std::make_shared<NamedHandler>("calls", "tel", true, true, &log);
  auto pages = std::make_shared<NamedHandler>("pages", "http", false, true, &log);
  auto dispatcher =
      std::make_shared<SpecialLinkDispatcher>(std::vector<std::shared_ptr<SpecialLinkHandler>>{refuses, calls, pages});

  EXPECT_TRUE(dispatcher->canOpenURL(U("tel:1")));
  EXPECT_FALSE(dispatcher->isURLExternal(U("tel:1"))) << "the first taker answers, not the first external one";
  EXPECT_FALSE(dispatcher->isURLExternal(U("http://a.example/")));
  EXPECT_FALSE(dispatcher->canOpenURL(U("mailto:a@example.com")));
  EXPECT_FALSE(dispatcher->isURLExternal(U("mailto:a@example.com")));
  EXPECT_TRUE(dispatcher->isExternal());

  // Opening asks each handler's own openURL: one that refuses passes the URL on.
  EXPECT_TRUE(dispatcher->openURL(U("tel:1")));
  EXPECT_EQ(log, (std::vector<std::string>{"refuses@main", "calls@main"}));
  log.clear();
  EXPECT_FALSE(dispatcher->openURL(U("mailto:a@example.com")));
  EXPECT_TRUE(log.empty());

  // A registered handler goes first; removing one the list does not hold, or null, changes
  // nothing.
  auto first = std::make_shared<NamedHandler>("first", "tel", true, true, &log);
  dispatcher->registerHandler(first);
  dispatcher->registerHandler(nullptr);
  EXPECT_EQ(dispatcher->handlers().front(), first);
  EXPECT_TRUE(dispatcher->isURLExternal(U("tel:1")));
  dispatcher->unregisterHandler(std::make_shared<NamedHandler>("stranger", "tel", true, true, &log));
  dispatcher->unregisterHandler(nullptr);
  EXPECT_EQ(dispatcher->handlers().size(), 4u);
  dispatcher->unregisterHandler(first);
  dispatcher->unregisterHandler(refuses);
  EXPECT_EQ(dispatcher->handlers(), (std::vector<std::shared_ptr<SpecialLinkHandler>>{calls, pages}));

  // A dispatcher inside another.
  auto outer = std::make_shared<SpecialLinkDispatcher>();
  outer->registerHandler(dispatcher);
  EXPECT_TRUE(outer->isURLExternal(U("http://a.example/"))) << "a dispatcher is external as a handler";
  EXPECT_TRUE(outer->openURL(U("http://a.example/")));
  EXPECT_EQ(log.back(), "pages@main");
}

TEST(SpecialLinkDispatcherTest, OpensOnTheMainThreadWhateverThreadAsks) {
  std::vector<std::string> log;
  auto dispatcher = std::make_shared<SpecialLinkDispatcher>(std::vector<std::shared_ptr<SpecialLinkHandler>>{
      std::make_shared<NamedHandler>("calls", "tel", true, true, &log)});
  bool opened = false;
  std::atomic<bool> answered{false};
  std::thread opener([&] {
    opened = dispatcher->openURL(U("tel:1"));
    answered = true;
  });
  while (!answered) {
    sdk::RunLoop::main().runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  opener.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(log, (std::vector<std::string>{"calls@main"}));
}

}  // namespace
