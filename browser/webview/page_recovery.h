// PageRecovery: what the web-view browser does for its page when the web process that
// runs it dies, and the one place where that changes.
//
// Every tab's page runs in one shared web process, so a death takes every page at once,
// and WebKit itself ends the process under load or past its memory limit. A page that dies
// comes back by itself, once the browser is on screen (nothing loads behind the user's
// back): reloaded where it stands, or loaded again when it died while loading. It stays on
// the error page of its address instead, which says why the page ended, when it dies again
// before it has come back (its automatic reload had not finished), or when it has already
// come back by itself kMostComebacks times within the last kComebackSpanSeconds: a page
// that kills its process as it runs, however long after each load, cannot reload for ever.
// A reload by hand is the user's own try: it loads the page, asking its server, and the
// page's earlier comebacks no longer count.
//
// Each event names the page it is about; an event about another page than the one held
// (the tab moved on meanwhile) first lets the held one go.
//
// Main thread only (the browser's).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "sdk/foundation/url.h"

namespace zarvo {

class PageRecovery {
 public:
  enum class Phase {
    kNone,         // the page runs, or no page died
    kDied,         // its process died after it loaded: it is reloaded once on screen
    kDiedLoading,  // its process died while it loaded: it is loaded again once on screen
    kDiedAgain,    // it died again before it had come back: its error page shows once on screen
    kComingBack,   // it was brought back by itself; that load has not finished
    kCameBack,     // that load finished
    kErrorPage,    // the error page of a page that died again shows in its place
  };
  enum class Event {
    kDied,              // the page's process died while it was shown
    kDiedWhileLoading,  // ... while it loaded
    kOnScreen,          // the browser is (or came) on screen
    kFinished,          // a load of the page finished without an error
    kReloadedByHand,    // the user reloads the page
    kLoadAsked,         // a load of the page is asked (of another page: the tab moves on)
  };
  enum class Action {
    kNothing,
    kReload,         // reload the page where it stands
    kLoadAgain,      // load the page's address again
    kShowErrorPage,  // show the error page of the page's address, for its death
  };
  struct Step {
    Phase to;
    Action action;
  };
  // A page that has come back by itself this many times within the span stays on its
  // error page at its next death.
  static constexpr size_t kMostComebacks = 2;
  static constexpr double kComebackSpanSeconds = 5 * 60;

  // The table: where the event takes the phase and what the browser does; `spent` says that
  // the page has come back by itself kMostComebacks times within the span. Nothing for an
  // event the phase takes no step for.
  static std::optional<Step> next(Phase from, Event event, bool spent);
  // The URL of the error page that stands for a failed address: its scheme "zarvo-error".
  static sdk::URL errorPageURL(const sdk::URL& failed);

  // Moves by the event about `page` at the time `now` (seconds of the monotonic clock):
  // what the browser is to do with page(). An event the phase takes no step for changes
  // nothing and is logged.
  Action on(Event event, const sdk::URL& page, double now);

  Phase phase() const { return phase_; }
  // The page held: the one that died, came back or whose error page shows; null in kNone.
  const sdk::URL& page() const { return page_; }
  // Whether the URL is the page held or its error page.
  bool isAbout(const sdk::URL& url) const;

 private:
  Phase phase_ = Phase::kNone;
  sdk::URL page_;
  std::deque<double> comebacks_;  // when the page held was brought back by itself, oldest first
};

const char* PageRecoveryPhaseName(PageRecovery::Phase phase);
const char* PageRecoveryEventName(PageRecovery::Event event);

}  // namespace zarvo
