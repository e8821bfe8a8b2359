// EngineLoad: where the page load of one WebKit view stands, as the web view's delegate
// hears of it, and the one place where that changes.
//
// WebKit reports a main-frame load as started, committed, finished or failed, and its web
// process dying; the engine adds what it does itself: a load stalled inside WebKit asked
// again (the delegate heard it start already, so neither the second start nor the cancel
// of the first asking is told), a document WebKit refused read in-process and shown in its
// place, a stalled load given up. Each such event moves the load by one row of a table
// (EngineLoad::next) and says what the delegate is due: a start, a finish, a failure or
// nothing. An event the table has no row for (a finish after the load already ended, a
// commit in a view whose process died) changes nothing, is told nothing and is logged:
// each end of a load is told once.
//
// Main thread only (the engine's).
#pragma once

#include <optional>

namespace sdk {

enum class EngineLoadPhase {
  kIdle,       // nothing under way: the last load ended, or none began
  kStarted,    // WebKit began a load; the delegate heard it start
  kCommitted,  // its document committed
  kFailing,    // the delegate heard it fail; WebKit's own end of it is still to come, untold
  // WebKit showed an empty document in place of one it refused (a port it will not reach);
  // the document is read in-process meanwhile, and WebKit's end of the empty one is untold.
  kReading,
  kShowingRead,  // WebKit shows the document read in-process; its start is untold
  // A load the delegate heard start stalled inside WebKit and was asked again: the start of
  // the second asking is untold.
  kAskedAgain,
  // As kAskedAgain, WebKit's first asking stopped: its cancel is untold too, and WebKit's
  // end of it that follows.
  kAskedAgainStopping,
  // The second asking started; the cancel of the first is still to come, untold.
  kStartedAgainStopping,
  // As kAskedAgain, the first asking's cancel came: WebKit's end of it is still to come,
  // untold.
  kAskedAgainEnding,
  // The second asking started; WebKit's end of the first is still to come, untold.
  kStartedAgainEnding,
  // The view's web process died: the load ended with it, and the view loads nothing until
  // a load starts a new process.
  kDead,
  // A load was asked of the dead view: WebKit starts a new process for it. What the dead
  // process still reports is untold; the load's start is told, and so is a death (of the
  // new process) before it, as the load's end.
  kReviving,
};

enum class EngineLoadEvent {
  // WebKit's reports.
  kStarted,
  kCommitted,
  kFinished,
  kFailed,     // any failure but a cancel
  kCancelled,  // a cancel (a stop, or a load asked over this one)
  kProcessDied,
  // The engine's own steps.
  kAskedOfDeadView,      // a load (or a reload) asked of a view whose process died
  kAskedAgainInNewView,  // a stalled load asked again of a view made anew (the old one goes untold)
  kAskedAgainAfterStop,  // a stalled load asked again, WebKit's first asking stopped
  kStoppedByCaller,      // the delegate's stop: the cancel that comes is the caller's, told
  kRefusedPort,          // WebKit refused the document's port: the load fails at its commit
  kReadInstead,          // ... an address of our own schemes there is read in-process
  kReadFailed,           // that read failed
  kReadReplaced,         // another load or a stop replaced the read document
  // A stalled load is given up as not sent in time: told at once when WebKit never started it;
  // otherwise by the cancel of WebKit's load, which is told whatever was untold before.
  kGivenUp,
};

// What the delegate is due for an event.
enum class EngineLoadReport { kNothing, kStart, kFinish, kFailure };

const char* EngineLoadPhaseName(EngineLoadPhase phase);
const char* EngineLoadEventName(EngineLoadEvent event);

class EngineLoad {
 public:
  struct Step {
    EngineLoadPhase to;
    EngineLoadReport report;
  };
  // The table: where the event takes a load in the phase, and what the delegate is due;
  // nothing when the phase takes no such event.
  static std::optional<Step> next(EngineLoadPhase from, EngineLoadEvent event);
  // Whether a load in the phase is under way as the web view's isLoading tells it.
  static bool isLoading(EngineLoadPhase phase);

  EngineLoadPhase phase() const { return phase_; }
  bool loading() const { return isLoading(phase_); }
  // Moves the load by the event: what the delegate is due. An event the phase does not
  // take leaves it as it is, is logged, naming `url` (the load's address), and answers
  // nothing.
  std::optional<EngineLoadReport> on(EngineLoadEvent event, const char* url = "");

 private:
  EngineLoadPhase phase_ = EngineLoadPhase::kIdle;
};

}  // namespace sdk
