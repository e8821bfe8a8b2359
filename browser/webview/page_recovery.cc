/*
 * Decides how a page whose web process died is brought back. next() is a pure table from phase,
 * event and spent to a new phase and an action. on() wraps it with the state: it lets go of a page
 * the tab has left, forgets old comebacks, asks the table, then records the result. The caller
 * carries out the action returned and reports what follows as further events.
 */
#include "browser/webview/page_recovery.h"

#include <string>

#include "sdk/foundation/log.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

using Phase = PageRecovery::Phase;
using Event = PageRecovery::Event;
using Action = PageRecovery::Action;

const char* PageRecoveryPhaseName(PageRecovery::Phase phase) {
  switch (phase) {
    case Phase::kNone: return "none";
    case Phase::kDied: return "died";
    case Phase::kDiedLoading: return "died loading";
    case Phase::kDiedAgain: return "died again";
    case Phase::kComingBack: return "coming back";
    case Phase::kCameBack: return "came back";
    case Phase::kErrorPage: return "error page";
  }
  return "unknown";
}

const char* PageRecoveryEventName(PageRecovery::Event event) {
  switch (event) {
    case Event::kDied: return "died";
    case Event::kDiedWhileLoading: return "died while loading";
    case Event::kOnScreen: return "on screen";
    case Event::kFinished: return "finished";
    case Event::kReloadedByHand: return "reloaded by hand";
    case Event::kLoadAsked: return "load asked";
  }
  return "unknown";
}

std::optional<PageRecovery::Step> PageRecovery::next(Phase from, Event event, bool spent) {
  switch (event) {
    case Event::kDied:
    case Event::kDiedWhileLoading: {
      const Phase died = event == Event::kDied ? Phase::kDied : Phase::kDiedLoading;
      switch (from) {
        // A further death before the page is shown only replaces the kind of death, so several
        // deaths off screen cost one comeback.
        case Phase::kNone:
        case Phase::kDied:
        case Phase::kDiedLoading: return Step{died, Action::kNothing};
        // Come back as often as the span allows: no more reloads.
        case Phase::kCameBack: return Step{spent ? Phase::kDiedAgain : died, Action::kNothing};
        // Not come back yet, or on the error page (whose own process died): no loop of reloads.
        case Phase::kDiedAgain:
        case Phase::kComingBack:
        case Phase::kErrorPage: return Step{Phase::kDiedAgain, Action::kNothing};
      }
      return std::nullopt;
    }
    case Event::kOnScreen:
      switch (from) {
        case Phase::kDied: return Step{Phase::kComingBack, Action::kReload};
        case Phase::kDiedLoading: return Step{Phase::kComingBack, Action::kLoadAgain};
        case Phase::kDiedAgain: return Step{Phase::kErrorPage, Action::kShowErrorPage};
        // Being shown again acts only on a waiting death; in kComingBack it must not start a
        // second load.
        default: return Step{from, Action::kNothing};
      }
    case Event::kFinished:
      // Only the comeback's own load counts: a stop of the load the death ended reads as
      // finished too, and the error page's own load is no comeback.
      if (from == Phase::kComingBack) return Step{Phase::kCameBack, Action::kNothing};
      return Step{from, Action::kNothing};
    case Event::kLoadAsked: return Step{from, Action::kNothing};
    case Event::kReloadedByHand:
      switch (from) {
        case Phase::kDied: return Step{Phase::kNone, Action::kReload};
        case Phase::kDiedLoading:
        case Phase::kDiedAgain:
        case Phase::kErrorPage: return Step{Phase::kNone, Action::kLoadAgain};
        default: return Step{Phase::kNone, Action::kReload};
      }
  }
  return std::nullopt;
}

sdk::URL PageRecovery::errorPageURL(const sdk::URL& failed) {
  std::string address = failed.absoluteString();
  // The first colon ends the scheme; a later one before a port stays in the copied rest.
  size_t colon = address.find(':');
  return sdk::URL::URLWithString("zarvo-error" +
                                 (colon == std::string::npos ? std::string(":") + address : address.substr(colon)));
}

bool PageRecovery::isAbout(const sdk::URL& url) const {
  if (page_.isNull() || url.isNull()) return false;
  return isEquivalent(url, page_) || isEquivalent(url, errorPageURL(page_));
}

PageRecovery::Action PageRecovery::on(Event event, const sdk::URL& page, double now) {
  // The tab moved on from the page held: that page's story ends.
  if (phase_ != Phase::kNone && event != Event::kOnScreen && !isAbout(page)) {
    // Reset before the table is asked, so a death of the new page is read from kNone as its first,
    // not as kDiedAgain.
    phase_ = Phase::kNone;
    page_ = sdk::URL();
    comebacks_.clear();
  }
  while (!comebacks_.empty() && now - comebacks_.front() >= kComebackSpanSeconds) comebacks_.pop_front();
  // Old times are dropped first, so the count covers the span alone: with comebacks at 0 and 150,
  // a death at 301 finds one left and is not spent; at 299 it finds two and is.
  std::optional<Step> step = next(phase_, event, comebacks_.size() >= kMostComebacks);
  if (!step) {
    sdk::Log::write("web-view browser: a page %s took no event \"%s\"", PageRecoveryPhaseName(phase_),
                    PageRecoveryEventName(event));
    return Action::kNothing;
  }
  // Taken only on leaving kNone: later events may name the error page, and page() must keep the
  // page's own address.
  if (phase_ == Phase::kNone && step->to != Phase::kNone) page_ = page;
  // Counted on entering the phase, so repeated kOnScreen events during one comeback add one time.
  if (step->to == Phase::kComingBack && phase_ != Phase::kComingBack) comebacks_.push_back(now);
  phase_ = step->to;
  if (phase_ == Phase::kNone) {
    page_ = sdk::URL();
    comebacks_.clear();
  }
  return step->action;
}

}  // namespace zarvo
