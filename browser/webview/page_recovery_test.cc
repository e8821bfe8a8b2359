// What the web-view browser does for a page whose web process died: one row per change
// the recovery allows, and courses of deaths, screens, finished loads and reloads by hand
// as a person meets them, in time.
#include "browser/webview/page_recovery.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using Phase = PageRecovery::Phase;
using Event = PageRecovery::Event;
using Action = PageRecovery::Action;

// Names an action for failure messages; each enumerator needs its own text, since the courses
// compare these strings with their expected answers.
const char* ActionName(Action action) {
  switch (action) {
    case Action::kNothing: return "nothing";
    case Action::kReload: return "reload";
    case Action::kLoadAgain: return "load again";
    case Action::kShowErrorPage: return "error page";
  }
  return "?";
}

// Checks next() alone, with no held page, clock or list of comebacks, so a failure here points at
// the table and not at on().
TEST(PageRecoveryTest, EachEventMovesThePageByItsRow) {
  const struct {
    Phase from;
    Event event;
    // Passed straight in; only a death in kCameBack reads it, hence the pairs of rows that differ
    // in this field and its outcome.
    bool spent;
    Phase to;
    Action action;
  } rows[] = {
      {Phase::kNone, Event::kDied, false, Phase::kDied, Action::kNothing},
      {Phase::kNone, Event::kDiedWhileLoading, false, Phase::kDiedLoading, Action::kNothing},
      // On screen, a dead page comes back by itself; off screen nothing loads.
      {Phase::kDied, Event::kOnScreen, false, Phase::kComingBack, Action::kReload},
      {Phase::kDiedLoading, Event::kOnScreen, false, Phase::kComingBack, Action::kLoadAgain},
      {Phase::kDiedAgain, Event::kOnScreen, false, Phase::kErrorPage, Action::kShowErrorPage},
      {Phase::kNone, Event::kOnScreen, false, Phase::kNone, Action::kNothing},
      {Phase::kComingBack, Event::kOnScreen, false, Phase::kComingBack, Action::kNothing},
      // Dying again before it has come back: its error page, no loop of reloads.
      {Phase::kComingBack, Event::kDied, false, Phase::kDiedAgain, Action::kNothing},
      {Phase::kComingBack, Event::kDiedWhileLoading, false, Phase::kDiedAgain, Action::kNothing},
      {Phase::kErrorPage, Event::kDied, false, Phase::kDiedAgain, Action::kNothing},
      // Having come back, it comes back by itself again, unless it has as often as allowed.
      {Phase::kCameBack, Event::kDied, false, Phase::kDied, Action::kNothing},
      {Phase::kCameBack, Event::kDiedWhileLoading, false, Phase::kDiedLoading, Action::kNothing},
      {Phase::kCameBack, Event::kDied, true, Phase::kDiedAgain, Action::kNothing},
      {Phase::kCameBack, Event::kDiedWhileLoading, true, Phase::kDiedAgain, Action::kNothing},
      {Phase::kComingBack, Event::kFinished, false, Phase::kCameBack, Action::kNothing},
      // The stop of the load a death ended reads as a finish: it brings nothing back.
      {Phase::kDied, Event::kFinished, false, Phase::kDied, Action::kNothing},
      {Phase::kDiedAgain, Event::kFinished, false, Phase::kDiedAgain, Action::kNothing},
      {Phase::kErrorPage, Event::kFinished, false, Phase::kErrorPage, Action::kNothing},
      // A reload by hand loads the page, asking its server, and forgets the deaths.
      {Phase::kDied, Event::kReloadedByHand, false, Phase::kNone, Action::kReload},
      {Phase::kDiedLoading, Event::kReloadedByHand, false, Phase::kNone, Action::kLoadAgain},
      {Phase::kDiedAgain, Event::kReloadedByHand, true, Phase::kNone, Action::kLoadAgain},
      {Phase::kErrorPage, Event::kReloadedByHand, true, Phase::kNone, Action::kLoadAgain},
      {Phase::kComingBack, Event::kReloadedByHand, false, Phase::kNone, Action::kReload},
      {Phase::kCameBack, Event::kReloadedByHand, false, Phase::kNone, Action::kReload},
      {Phase::kNone, Event::kReloadedByHand, false, Phase::kNone, Action::kReload},
      {Phase::kDied, Event::kLoadAsked, false, Phase::kDied, Action::kNothing},
  };
  for (const auto& row : rows) {
    // Adds the row's start to a failure message, since all rows share the same assertions.
    SCOPED_TRACE(std::string(PageRecoveryPhaseName(row.from)) + " + " + PageRecoveryEventName(row.event) +
                 (row.spent ? " (spent)" : ""));
    std::optional<PageRecovery::Step> step = PageRecovery::next(row.from, row.event, row.spent);
    // An empty step must stop the test here, because the next lines dereference it; the EXPECT
    // checks below let the remaining rows run.
    ASSERT_TRUE(step);
    // Names are compared instead of enumerators, so a failure prints words; this relies on every
    // phase having a different name.
    EXPECT_STREQ(PageRecoveryPhaseName(step->to), PageRecoveryPhaseName(row.to));
    EXPECT_STREQ(ActionName(step->action), ActionName(row.action));
  }
}

// Courses of events about one tab's pages, each at a time in seconds: what the browser
// does at each, "-" for nothing.
TEST(PageRecoveryTest, APageComesBackUnlessItDiesAgainBeforeItHasComeOrTooOften) {
  const sdk::URL page = sdk::URL::URLWithString("http://pages.test/a");
  // The page the tab moves on to. It is neither the held page nor its error page, so any event
  // about it except kOnScreen makes on() let the held one go.
  const sdk::URL other = sdk::URL::URLWithString("http://pages.test/b");
  // Events while the error page shows name this address; isAbout() accepts it, so the story of the
  // held page goes on.
  const sdk::URL errorPage = PageRecovery::errorPageURL(page);
  // Times are written relative to the span where its limit matters: comebacks at 0 and span / 2
  // leave one counted at span + 1, so the page is reloaded there. The comebacks are then at span /
  // 2 and span + 1, so the death at span + 3 finds two and leads to the error page.
  const double span = PageRecovery::kComebackSpanSeconds;
  // One event fed to on() and the answer expected. Unlike PageRecovery::Step it does not name the
  // phase reached, which a course checks only at its end.
  struct Step {
    Event event;
    sdk::URL about;
    // Must not decrease within a course: on() drops old comebacks from the front of its list,
    // which relies on times in order.
    double at;
    const char* does;
  };
  // The first course shows the limit: the reloads at 0 and 60 are both under 300 seconds old at
  // the death at 200, so kCameBack goes to kDiedAgain and the screen at 200 gives the error page.
  // In the off-screen course the deaths at 0 and 5 lead to one reload at 10, so they count once.
  const struct {
    const char* name;
    // In the course with a reload by hand, the death at 3 hits an unfinished comeback and gives
    // the error page whatever the count. The reload at 5 clears the times, so the deaths at 7 and
    // 9 each lead to a reload again.
    std::vector<Step> steps;
    Phase end;
  } courses[] = {
      {"a page that ran a while after each comeback stays on its error page at its third death in the span; the "
       "page's later loads finishing change nothing",
       {{Event::kDied, page, 0, "-"},
        {Event::kOnScreen, page, 0, "reload"},
        {Event::kFinished, page, 1, "-"},
        {Event::kFinished, page, 40, "-"},
        {Event::kDied, page, 60, "-"},
        {Event::kOnScreen, page, 60, "reload"},
        {Event::kFinished, page, 61, "-"},
        {Event::kFinished, page, 150, "-"},
        {Event::kDied, page, 200, "-"},
        {Event::kOnScreen, page, 200, "error page"},
        {Event::kFinished, errorPage, 201, "-"}},
       Phase::kErrorPage},
      {"comebacks longer ago than the span no longer count",
       {{Event::kDied, page, 0, "-"},
        {Event::kOnScreen, page, 0, "reload"},
        {Event::kFinished, page, 1, "-"},
        {Event::kDied, page, span / 2, "-"},
        {Event::kOnScreen, page, span / 2, "reload"},
        {Event::kFinished, page, span / 2 + 1, "-"},
        {Event::kDied, page, span + 1, "-"},
        {Event::kOnScreen, page, span + 1, "reload"},
        {Event::kFinished, page, span + 2, "-"},
        {Event::kDied, page, span + 3, "-"},
        {Event::kOnScreen, page, span + 3, "error page"}},
       Phase::kErrorPage},
      {"a page off screen at its deaths counts the comebacks it made when shown",
       {{Event::kDied, page, 0, "-"},
        {Event::kDied, page, 5, "-"},
        {Event::kOnScreen, page, 10, "reload"},
        {Event::kFinished, page, 11, "-"},
        {Event::kDied, page, 20, "-"},
        {Event::kDied, page, 25, "-"},
        {Event::kOnScreen, page, 30, "reload"},
        {Event::kFinished, page, 31, "-"},
        {Event::kDied, page, 40, "-"},
        {Event::kOnScreen, page, 50, "error page"}},
       Phase::kErrorPage},
      {"a death before the comeback finished shows the error page, whose reload loads the page",
       {{Event::kDied, page, 0, "-"},
        {Event::kOnScreen, page, 0, "reload"},
        {Event::kDiedWhileLoading, page, 2, "-"},
        {Event::kOnScreen, page, 2, "error page"},
        {Event::kFinished, errorPage, 3, "-"},
        {Event::kDied, errorPage, 50, "-"},
        {Event::kOnScreen, errorPage, 50, "error page"},
        {Event::kReloadedByHand, errorPage, 60, "load again"}},
       Phase::kNone},
      {"after a reload by hand, the page comes back by itself as often again",
       {{Event::kDied, page, 0, "-"},
        {Event::kOnScreen, page, 0, "reload"},
        {Event::kFinished, page, 1, "-"},
        {Event::kDied, page, 2, "-"},
        {Event::kOnScreen, page, 2, "reload"},
        {Event::kDied, page, 3, "-"},
        {Event::kOnScreen, page, 3, "error page"},
        {Event::kReloadedByHand, errorPage, 5, "load again"},
        {Event::kFinished, page, 6, "-"},
        {Event::kDied, page, 7, "-"},
        {Event::kOnScreen, page, 7, "reload"},
        {Event::kFinished, page, 8, "-"},
        {Event::kDied, page, 9, "-"},
        {Event::kOnScreen, page, 9, "reload"}},
       Phase::kComingBack},
      {"off screen a page waits; shown, the page that was loading loads again",
       {{Event::kDiedWhileLoading, page, 0, "-"},
        {Event::kFinished, page, 0, "-"},
        {Event::kOnScreen, page, 9, "load again"}},
       Phase::kComingBack},
      {"a dead tab the user moves to another page no longer brings the old one back",
       {{Event::kDied, page, 0, "-"}, {Event::kLoadAsked, other, 1, "-"}, {Event::kOnScreen, other, 2, "-"}},
       Phase::kNone},
      {"the tab moved on before its page came back: the next page's death is its first",
       {{Event::kDied, page, 0, "-"},
        {Event::kOnScreen, page, 0, "reload"},
        {Event::kFinished, other, 1, "-"},
        {Event::kDied, other, 2, "-"},
        {Event::kOnScreen, other, 2, "reload"}},
       Phase::kComingBack},
  };
  for (const auto& course : courses) {
    SCOPED_TRACE(course.name);
    // A fresh object for each course, so no phase, page or comeback time carries over from the one
    // before.
    PageRecovery recovery;
    for (const Step& step : course.steps) {
      SCOPED_TRACE(std::string(PageRecoveryEventName(step.event)) + " at " + std::to_string(step.at));
      // Steps must run in order on the one object, as each answer depends on the phase and times
      // the earlier ones left.
      Action action = recovery.on(step.event, step.about, step.at);
      EXPECT_STREQ(action == Action::kNothing ? "-" : ActionName(action), step.does);
    }
    // Catches a wrong final phase that the last answer cannot show, as "-" fits several phases.
    EXPECT_STREQ(PageRecoveryPhaseName(recovery.phase()), PageRecoveryPhaseName(course.end));
  }
}

// isAbout() matches an error page with the page held through this form, so everything after the
// scheme must come through unchanged, port and query included.
TEST(PageRecoveryTest, TheErrorPageOfAnAddressIsItsZarvoErrorForm) {
  EXPECT_EQ(PageRecovery::errorPageURL(sdk::URL::URLWithString("http://pages.test:9/p?q=1")).absoluteString(),
            "zarvo-error://pages.test:9/p?q=1");
  // An https address gets the same scheme as an http one, with nothing left of the former scheme.
  EXPECT_EQ(PageRecovery::errorPageURL(sdk::URL::URLWithString("https://pages.test/")).absoluteString(),
            "zarvo-error://pages.test/");
}

}  // namespace
}  // namespace zarvo
