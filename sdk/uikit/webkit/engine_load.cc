/*
 * Keeps the state of one page load as a phase and decides what the delegate is told about each
 * event. next() is a pure function from phase and event to a new phase and a report; on() applies
 * it to phase_ and logs events that have no step. The phases beyond the plain started, committed
 * and idle ones exist to remember which WebKit reports are still to come and must go untold. The
 * result therefore depends on events arriving in the order they happened.
 */
#include "sdk/uikit/webkit/engine_load.h"

#include "sdk/foundation/log.h"

namespace sdk {

using Phase = EngineLoadPhase;
using Event = EngineLoadEvent;
using Report = EngineLoadReport;

// These names go into the log line of on(). The switch has no default, so a compiler that checks
// enum switches can point out a phase without a name.
const char* EngineLoadPhaseName(EngineLoadPhase phase) {
  switch (phase) {
    case Phase::kIdle: return "idle";
    case Phase::kStarted: return "started";
    case Phase::kCommitted: return "committed";
    case Phase::kFailing: return "failing";
    case Phase::kReading: return "reading";
    case Phase::kShowingRead: return "showing read";
    case Phase::kAskedAgain: return "asked again";
    case Phase::kAskedAgainStopping: return "asked again, stopping";
    case Phase::kStartedAgainStopping: return "started again, stopping";
    case Phase::kAskedAgainEnding: return "asked again, ending";
    case Phase::kStartedAgainEnding: return "started again, ending";
    case Phase::kDead: return "dead";
    case Phase::kReviving: return "reviving";
  }
  return "unknown";
}

const char* EngineLoadEventName(EngineLoadEvent event) {
  switch (event) {
    case Event::kStarted: return "started";
    case Event::kCommitted: return "committed";
    case Event::kFinished: return "finished";
    case Event::kFailed: return "failed";
    case Event::kCancelled: return "cancelled";
    case Event::kProcessDied: return "process died";
    case Event::kAskedOfDeadView: return "asked of a dead view";
    case Event::kAskedAgainInNewView: return "asked again in a new view";
    case Event::kAskedAgainAfterStop: return "asked again after a stop";
    case Event::kStoppedByCaller: return "stopped by the caller";
    case Event::kRefusedPort: return "refused port";
    case Event::kReadInstead: return "read instead";
    case Event::kReadFailed: return "read failed";
    case Event::kReadReplaced: return "read replaced";
    case Event::kGivenUp: return "given up";
  }
  return "unknown";
}

// A revived view's load is not under way before WebKit starts it, as no load is.
bool EngineLoad::isLoading(EngineLoadPhase phase) {
  // kFailing still counts as loading: the delegate has heard the failure, but WebKit's finish has
  // yet to move the load to kIdle.
  return phase != Phase::kIdle && phase != Phase::kDead && phase != Phase::kReviving;
}

// Two answers look alike but differ: nullopt means the event does not belong in this phase and
// gets logged, while a step back to `from` with kNothing accepts the event quietly.
std::optional<EngineLoad::Step> EngineLoad::next(EngineLoadPhase from, EngineLoadEvent event) {
  const bool reading = from == Phase::kReading || from == Phase::kShowingRead;
  // What the dead process still reports of the load it ended.
  const bool dead = from == Phase::kDead || from == Phase::kReviving;
  switch (event) {
    case Event::kStarted:
      // Starts of a read document or of a second asking go untold. Any other phase, kFailing and
      // kCommitted included, takes the start as a new load and tells it.
      switch (from) {
        case Phase::kReading:
        case Phase::kShowingRead: return Step{Phase::kShowingRead, Report::kNothing};
        case Phase::kAskedAgain: return Step{Phase::kStarted, Report::kNothing};
        case Phase::kAskedAgainStopping: return Step{Phase::kStartedAgainStopping, Report::kNothing};
        case Phase::kAskedAgainEnding: return Step{Phase::kStartedAgainEnding, Report::kNothing};
        // A load in a dead view runs in a new process.
        default: return Step{Phase::kStarted, Report::kStart};
      }
    case Event::kCommitted:
      switch (from) {
        case Phase::kShowingRead: return Step{Phase::kShowingRead, Report::kNothing};
        case Phase::kStarted:
        case Phase::kCommitted:
        case Phase::kAskedAgain:
        case Phase::kAskedAgainStopping:
        case Phase::kStartedAgainStopping:
        // The first asking ended before the second could commit.
        case Phase::kAskedAgainEnding:
        // Committing drops the memory of a cancel or end still awaited from the first asking; a
        // cancel after this is told as a failure.
        case Phase::kStartedAgainEnding: return Step{Phase::kCommitted, Report::kNothing};
        default: return std::nullopt;  // nothing under way to commit
      }
    case Event::kFinished:
      switch (from) {
        // The phase must stay here until the read document's own start moves it to kShowingRead;
        // only then does a finish reach the default and get told.
        case Phase::kReading: return Step{Phase::kReading, Report::kNothing};  // the empty document's end
        // The failure was told on entering kFailing, so this end is silent: kRefusedPort on a
        // committed load reports kFailure, and the finish after it reports nothing.
        case Phase::kFailing: return Step{Phase::kIdle, Report::kNothing};
        // WebKit's end of the first asking, which was stopped.
        case Phase::kAskedAgainEnding: return Step{Phase::kAskedAgain, Report::kNothing};
        // A full second asking runs kStarted, kAskedAgainStopping, kStartedAgainStopping on the
        // new start, kStartedAgainEnding on the cancel, then back to kStarted here, with nothing
        // told on the way. Its later commit and finish are handled like any load's.
        case Phase::kStartedAgainEnding: return Step{Phase::kStarted, Report::kNothing};
        case Phase::kIdle:
        case Phase::kDead:
        case Phase::kReviving: return std::nullopt;  // it ended already
        default: return Step{Phase::kIdle, Report::kFinish};
      }
    case Event::kCancelled:
      // A cancel is swallowed only in the two stopping phases, where the engine's own stop caused
      // it. In other phases it falls through and is treated as a failure.
      if (from == Phase::kAskedAgainStopping) return Step{Phase::kAskedAgainEnding, Report::kNothing};
      if (from == Phase::kStartedAgainStopping) return Step{Phase::kStartedAgainEnding, Report::kNothing};
      [[fallthrough]];
    case Event::kFailed:
      if (dead) return std::nullopt;  // the death ended it
      return Step{Phase::kFailing, Report::kFailure};
    case Event::kProcessDied:
      // Only a second death in a row is refused; an idle view's death is told as a failure too.
      if (from == Phase::kDead) return std::nullopt;  // it loaded nothing in a process since
      // A revived view's new process died before WebKit started the load: that load ends.
      return Step{Phase::kDead, Report::kFailure};
    case Event::kAskedOfDeadView:
      if (!dead) return Step{from, Report::kNothing};
      return Step{Phase::kReviving, Report::kNothing};
    case Event::kAskedAgainInNewView:
      // A view made anew has a live process; the old view's load goes untold.
      if (!isLoading(from)) return Step{Phase::kIdle, Report::kNothing};
      return Step{Phase::kAskedAgain, Report::kNothing};
    case Event::kAskedAgainAfterStop:
      if (!isLoading(from)) return Step{from, Report::kNothing};  // nothing of WebKit's to cancel
      // Whatever phase the load had reached, the second asking begins from here, before its start.
      return Step{Phase::kAskedAgainStopping, Report::kNothing};
    case Event::kStoppedByCaller:
      // Leaving the stopping phase is what makes the caller's cancel heard: from kAskedAgain it
      // goes to kFailing with kFailure, where kAskedAgainStopping would have swallowed it.
      if (from == Phase::kAskedAgainStopping) return Step{Phase::kAskedAgain, Report::kNothing};
      if (from == Phase::kStartedAgainStopping) return Step{Phase::kStarted, Report::kNothing};
      return Step{from, Report::kNothing};
    case Event::kRefusedPort:
      if (from != Phase::kCommitted) return std::nullopt;
      return Step{Phase::kFailing, Report::kFailure};
    case Event::kReadInstead:
      // The choice to read in-process is taken at the commit, so a load that already failed or
      // ended cannot enter kReading.
      if (from != Phase::kCommitted) return std::nullopt;
      return Step{Phase::kReading, Report::kNothing};
    case Event::kReadFailed:
    case Event::kReadReplaced:
      if (!reading) return std::nullopt;
      return Step{Phase::kIdle, Report::kFailure};
    case Event::kGivenUp:
      // A document being read or shown is not WebKit's stalled load, and a failing load has
      // already told its failure.
      if (reading || from == Phase::kFailing) return std::nullopt;
      // WebKit has not started this load, so no cancel will come to tell its end; the failure is
      // told now.
      if (from == Phase::kReviving) return Step{Phase::kIdle, Report::kFailure};
      if (!isLoading(from)) return Step{from, Report::kFailure};
      // kStarted forgets any cancel that was to go untold, so the next one moves to kFailing and
      // reports kFailure.
      return Step{Phase::kStarted, Report::kNothing};  // WebKit's cancel tells it
  }
  return std::nullopt;
}

// `url` must not be null, as its first character is read to decide whether to log an address. An
// event without a step leaves phase_ unchanged, and nullopt lets the caller tell that from an
// accepted event with nothing to report.
std::optional<EngineLoadReport> EngineLoad::on(EngineLoadEvent event, const char* url) {
  std::optional<Step> step = next(phase_, event);
  if (!step) {
    Log::write("WebKitEngine: a load %s took no event \"%s\"%s%s", EngineLoadPhaseName(phase_),
               EngineLoadEventName(event), *url ? " at " : "", url);
    return std::nullopt;
  }
  phase_ = step->to;
  return step->report;
}

}  // namespace sdk
