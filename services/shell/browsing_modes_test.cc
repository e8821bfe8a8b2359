#include "services/shell/browsing_modes.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using Log = std::vector<std::string>;

// Writes what it hears, with its name and the values the model holds at that moment, into
// a log shared by the observers of a test.
class Recorder : public BrowsingModesObserver {
 public:
  Recorder(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}

  void browserManagerWillSwitchIncognito(BrowsingModes& modes, bool incognito) override {
    write(std::string("incognito ") + (incognito ? "on" : "off"), modes);
  }
  void browserManagerWillDeleteIncognitoData(BrowsingModes& modes) override { write("delete private", modes); }
  void browserManagerRequestsToClearAllData(BrowsingModes& modes) override { write("clear all", modes); }
  void browserManagerWillSwitchToVARK(BrowsingModes& modes, bool varkMode) override {
    write(std::string("vark ") + (varkMode ? "on" : "off"), modes);
  }

  // Runs once, at the next call, before the call is written.
  std::function<void()> onNextCall;

 private:
  void write(const std::string& what, const BrowsingModes& modes) {
    if (std::function<void()> once = std::move(onNextCall)) {
      onNextCall = nullptr;
      once();
    }
    log_->push_back(name_ + ": " + what + " while " + (modes.incognito() ? "private" : "normal") + "/" +
                    (modes.varkMode() ? "vark" : "web"));
  }

  std::string name_;
  std::shared_ptr<Log> log_;
};

class BrowsingModesTest : public testing::Test {
 protected:
  std::shared_ptr<Recorder> observer(const std::string& name) {
    auto made = std::make_shared<Recorder>(name, log_);
    modes_.addObserver(made);
    return made;
  }
  // The log since the last take.
  Log take() { return std::exchange(*log_, Log()); }

  BrowsingModes modes_;
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

TEST_F(BrowsingModesTest, AChangeIsHeardBeforeItIsMadeAndTheSameValueIsNoChange) {
  auto a = observer("a");
  EXPECT_FALSE(modes_.incognito());
  EXPECT_FALSE(modes_.varkMode());
  struct Step {
    const char* name;
    std::function<void(BrowsingModes&)> act;
    Log heard;
    bool incognito;
    bool varkMode;
  } steps[] = {
      {"private off again", [](BrowsingModes& m) { m.setIncognito(false); }, {}, false, false},
      {"private on", [](BrowsingModes& m) { m.setIncognito(true); }, {"a: incognito on while normal/web"}, true, false},
      {"private on again", [](BrowsingModes& m) { m.setIncognito(true); }, {}, true, false},
      {"vark off again", [](BrowsingModes& m) { m.setVarkMode(false); }, {}, true, false},
      {"vark on", [](BrowsingModes& m) { m.setVarkMode(true); }, {"a: vark on while private/web"}, true, true},
      {"vark on again", [](BrowsingModes& m) { m.setVarkMode(true); }, {}, true, true},
      {"private off", [](BrowsingModes& m) { m.setIncognito(false); }, {"a: incognito off while private/vark"}, false,
       true},
      {"vark off", [](BrowsingModes& m) { m.setVarkMode(false); }, {"a: vark off while normal/vark"}, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act(modes_);
    EXPECT_EQ(take(), step.heard);
    EXPECT_EQ(modes_.incognito(), step.incognito);
    EXPECT_EQ(modes_.varkMode(), step.varkMode);
  }
}

TEST_F(BrowsingModesTest, DeletionsAreHeardInEitherModeAndChangeNoValue) {
  auto a = observer("a");
  for (bool incognito : {false, true}) {
    modes_.setIncognito(incognito);
    take();
    modes_.postWillDeleteIncognitoData();
    modes_.postWillDeleteIncognitoData();
    modes_.postRequestToClearAllData();
    const std::string mode = incognito ? "private" : "normal";
    EXPECT_EQ(take(), (Log{"a: delete private while " + mode + "/web", "a: delete private while " + mode + "/web",
                           "a: clear all while " + mode + "/web"}));
    EXPECT_EQ(modes_.incognito(), incognito);
  }
}

TEST_F(BrowsingModesTest, ObserversHearNewestFirstOnceEachUntilRemoved) {
  auto a = observer("a");
  auto b = observer("b");
  modes_.addObserver(a);  // already there: neither moved nor added twice
  modes_.addObserver(nullptr);
  modes_.postRequestToClearAllData();
  EXPECT_EQ(take(), (Log{"b: clear all while normal/web", "a: clear all while normal/web"}));

  auto stranger = std::make_shared<Recorder>("stranger", log_);
  modes_.removeObserver(stranger.get());  // never added: nothing changes
  modes_.removeObserver(nullptr);
  modes_.removeObserver(b.get());
  modes_.setIncognito(true);
  EXPECT_EQ(take(), (Log{"a: incognito on while normal/web"}));

  // Added again after its removal, it is the newest.
  modes_.addObserver(b);
  modes_.postWillDeleteIncognitoData();
  EXPECT_EQ(take(), (Log{"b: delete private while private/web", "a: delete private while private/web"}));
}

TEST_F(BrowsingModesTest, ObserversAreHeldWeakly) {
  auto a = observer("a");
  std::weak_ptr<Recorder> gone = observer("gone");
  EXPECT_TRUE(gone.expired()) << "the model keeps no observer alive";
  modes_.setVarkMode(true);
  EXPECT_EQ(take(), (Log{"a: vark on while normal/web"}));

  std::weak_ptr<Recorder> watched = a;
  a.reset();
  EXPECT_TRUE(watched.expired());
  modes_.setVarkMode(false);
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(modes_.varkMode());
}

// An observer may change the list from its call: the post goes on with the observers it
// started with, the next post sees the change.
TEST_F(BrowsingModesTest, APostCallsTheObserversItStartedWith) {
  auto a = observer("a");
  auto b = observer("b");  // heard first
  std::shared_ptr<Recorder> late = std::make_shared<Recorder>("late", log_);
  b->onNextCall = [&] {
    modes_.removeObserver(a.get());
    modes_.addObserver(late);
  };
  modes_.setIncognito(true);
  EXPECT_EQ(take(), (Log{"b: incognito on while normal/web", "a: incognito on while normal/web"}));
  modes_.setIncognito(false);
  EXPECT_EQ(take(), (Log{"late: incognito off while private/web", "b: incognito off while private/web"}));

  // An observer that lets itself go during a post is kept alive until its call returns.
  std::weak_ptr<Recorder> watched = late;
  late->onNextCall = [&] { late.reset(); };
  modes_.postRequestToClearAllData();
  EXPECT_EQ(take(), (Log{"late: clear all while normal/web", "b: clear all while normal/web"}));
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace zarvo
