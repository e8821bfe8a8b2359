// PageRecovery: what the web-view browser does for its page when the web process that
// runs it dies, and the one place where that changes.
//
// Every tab's page runs in one shared web process, so a death takes every page at once,
// and WebKit itself ends the process under load or past its memory limit. A page that dies
// comes back by itself, once the browser is on screen (nothing loads behind the user's
// back): reloaded where it stands, or loaded again when it died while loading. A page that
// dies again before it has come back (its automatic reload had not finished, or finished
// less than kSettleSeconds before) stays on the error page of its address instead, so that
// a page that kills its process as it runs cannot reload for ever. A page that finished
// its automatic reload and then ran for a while comes back by itself again at a later
// death, however many times. A reload by hand is the user's own try: it loads the page,
// asking its server, and a later death brings it back by itself again.
//
// Each event names the page it is about; an event about another page than the one held
// (the tab moved on meanwhile) first lets the held one go.
//
// Main thread only (the browser's).
#pragma once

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
    kCameBack,     // that load finished (at finishedAt())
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
  // A page that dies again less than this long after its automatic reload finished has
  // not come back.
  static constexpr double kSettleSeconds = 10;

  // The table: where the event takes the phase and what the browser does; `soon` says that
  // a death comes less than kSettleSeconds after the comeback finished. Nothing for an
  // event the phase takes no step for.
  static std::optional<Step> next(Phase from, Event event, bool soon);
  // The URL of the error page that stands for a failed address: its scheme "zarvo-error".
  static sdk::URL errorPageURL(const sdk::URL& failed);

  // Moves by the event about `page` at the time `now` (seconds of the monotonic clock):
  // what the browser is to do with page(). An event the phase takes no step for changes
  // nothing and is logged.
  Action on(Event event, const sdk::URL& page, double now);

  Phase phase() const { return phase_; }
  // The page held: the one that died, came back or whose error page shows; null in kNone.
  const sdk::URL& page() const { return page_; }
  double finishedAt() const { return finishedAt_; }
  // Whether the URL is the page held or its error page.
  bool isAbout(const sdk::URL& url) const;

 private:
  Phase phase_ = Phase::kNone;
  sdk::URL page_;
  double finishedAt_ = 0;
};

const char* PageRecoveryPhaseName(PageRecovery::Phase phase);
const char* PageRecoveryEventName(PageRecovery::Event event);

}  // namespace zarvo
