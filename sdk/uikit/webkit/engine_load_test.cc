// Where a WebKit view's load goes for each event, and what its delegate hears: one row per
// change the load allows, the events it refuses, and whole courses of a load as WebKit
// reports them (the delegate hears one start and one end of each load it knows of).
#include "sdk/uikit/webkit/engine_load.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sdk {
namespace {

using Phase = EngineLoadPhase;
using Event = EngineLoadEvent;
using Report = EngineLoadReport;

const char* ReportName(std::optional<Report> report) {
  if (!report) return "refused";
  switch (*report) {
    case Report::kNothing: return "nothing";
    case Report::kStart: return "start";
    case Report::kFinish: return "finish";
    case Report::kFailure: return "failure";
  }
  return "?";
}

struct Row {
  Phase from;
  Event event;
  Phase to;
  std::optional<Report> report;  // none: the load takes no such event
};

// Every change the load allows, and the events it must refuse.
const Row kRows[] = {
    // WebKit begins a load: told, from wherever the last one stood, a dead view's too (a
    // load starts a new process) ...
    {Phase::kIdle, Event::kStarted, Phase::kStarted, Report::kStart},
    {Phase::kFailing, Event::kStarted, Phase::kStarted, Report::kStart},
    {Phase::kCommitted, Event::kStarted, Phase::kStarted, Report::kStart},
    {Phase::kDead, Event::kStarted, Phase::kStarted, Report::kStart},
    // ... but not the second start of a load asked again, nor the document read in-process.
    {Phase::kAskedAgain, Event::kStarted, Phase::kStarted, Report::kNothing},
    {Phase::kAskedAgainStopping, Event::kStarted, Phase::kStartedAgainStopping, Report::kNothing},
    {Phase::kReading, Event::kStarted, Phase::kShowingRead, Report::kNothing},
    {Phase::kStartedAgainStopping, Event::kStarted, Phase::kStarted, Report::kStart},

    {Phase::kStarted, Event::kCommitted, Phase::kCommitted, Report::kNothing},
    {Phase::kAskedAgain, Event::kCommitted, Phase::kCommitted, Report::kNothing},
    {Phase::kShowingRead, Event::kCommitted, Phase::kShowingRead, Report::kNothing},
    {Phase::kIdle, Event::kCommitted, Phase::kIdle, std::nullopt},
    {Phase::kDead, Event::kCommitted, Phase::kDead, std::nullopt},
    {Phase::kFailing, Event::kCommitted, Phase::kFailing, std::nullopt},

    // A load ends once: a finish after a failure, a death or a finish is not told again.
    {Phase::kStarted, Event::kFinished, Phase::kIdle, Report::kFinish},
    {Phase::kCommitted, Event::kFinished, Phase::kIdle, Report::kFinish},
    {Phase::kShowingRead, Event::kFinished, Phase::kIdle, Report::kFinish},
    {Phase::kFailing, Event::kFinished, Phase::kIdle, Report::kNothing},
    {Phase::kReading, Event::kFinished, Phase::kReading, Report::kNothing},  // the empty document's
    {Phase::kIdle, Event::kFinished, Phase::kIdle, std::nullopt},
    {Phase::kDead, Event::kFinished, Phase::kDead, std::nullopt},

    {Phase::kStarted, Event::kFailed, Phase::kFailing, Report::kFailure},
    {Phase::kCommitted, Event::kCancelled, Phase::kFailing, Report::kFailure},
    {Phase::kIdle, Event::kFailed, Phase::kFailing, Report::kFailure},
    {Phase::kDead, Event::kFailed, Phase::kDead, std::nullopt},
    {Phase::kDead, Event::kCancelled, Phase::kDead, std::nullopt},
    // The cancel of a load's first asking, and WebKit's end of it, are no end of the load;
    // any other failure is.
    {Phase::kAskedAgainStopping, Event::kCancelled, Phase::kAskedAgainEnding, Report::kNothing},
    {Phase::kStartedAgainStopping, Event::kCancelled, Phase::kStartedAgainEnding, Report::kNothing},
    {Phase::kAskedAgainEnding, Event::kFinished, Phase::kAskedAgain, Report::kNothing},
    {Phase::kStartedAgainEnding, Event::kFinished, Phase::kStarted, Report::kNothing},
    {Phase::kAskedAgainEnding, Event::kStarted, Phase::kStartedAgainEnding, Report::kNothing},
    {Phase::kStartedAgainEnding, Event::kCommitted, Phase::kCommitted, Report::kNothing},
    {Phase::kAskedAgainEnding, Event::kCancelled, Phase::kFailing, Report::kFailure},
    {Phase::kStartedAgainEnding, Event::kFailed, Phase::kFailing, Report::kFailure},
    {Phase::kAskedAgainStopping, Event::kFailed, Phase::kFailing, Report::kFailure},
    {Phase::kAskedAgain, Event::kCancelled, Phase::kFailing, Report::kFailure},

    // The process dies under whatever the view held, once.
    {Phase::kIdle, Event::kProcessDied, Phase::kDead, Report::kFailure},
    {Phase::kCommitted, Event::kProcessDied, Phase::kDead, Report::kFailure},
    {Phase::kReading, Event::kProcessDied, Phase::kDead, Report::kFailure},
    {Phase::kAskedAgainStopping, Event::kProcessDied, Phase::kDead, Report::kFailure},
    {Phase::kDead, Event::kProcessDied, Phase::kDead, std::nullopt},

    // A load asked of a dead view revives it: the new process's death is told, and its
    // start; the dead process's late reports are not.
    {Phase::kDead, Event::kAskedOfDeadView, Phase::kReviving, Report::kNothing},
    {Phase::kReviving, Event::kAskedOfDeadView, Phase::kReviving, Report::kNothing},
    {Phase::kCommitted, Event::kAskedOfDeadView, Phase::kCommitted, Report::kNothing},
    {Phase::kReviving, Event::kProcessDied, Phase::kDead, Report::kFailure},
    {Phase::kReviving, Event::kStarted, Phase::kStarted, Report::kStart},
    {Phase::kReviving, Event::kCommitted, Phase::kReviving, std::nullopt},
    {Phase::kReviving, Event::kFinished, Phase::kReviving, std::nullopt},
    {Phase::kReviving, Event::kFailed, Phase::kReviving, std::nullopt},
    {Phase::kReviving, Event::kCancelled, Phase::kReviving, std::nullopt},
    {Phase::kReviving, Event::kGivenUp, Phase::kIdle, Report::kFailure},

    // Asking a stalled load again.
    {Phase::kStarted, Event::kAskedAgainAfterStop, Phase::kAskedAgainStopping, Report::kNothing},
    {Phase::kStarted, Event::kAskedAgainInNewView, Phase::kAskedAgain, Report::kNothing},
    {Phase::kIdle, Event::kAskedAgainAfterStop, Phase::kIdle, Report::kNothing},
    {Phase::kIdle, Event::kAskedAgainInNewView, Phase::kIdle, Report::kNothing},
    {Phase::kDead, Event::kAskedAgainAfterStop, Phase::kDead, Report::kNothing},
    {Phase::kDead, Event::kAskedAgainInNewView, Phase::kIdle, Report::kNothing},  // a new view lives

    // The caller's stop: the cancel it brings is told.
    {Phase::kAskedAgainStopping, Event::kStoppedByCaller, Phase::kAskedAgain, Report::kNothing},
    {Phase::kStartedAgainStopping, Event::kStoppedByCaller, Phase::kStarted, Report::kNothing},
    {Phase::kCommitted, Event::kStoppedByCaller, Phase::kCommitted, Report::kNothing},

    {Phase::kCommitted, Event::kRefusedPort, Phase::kFailing, Report::kFailure},
    {Phase::kStarted, Event::kRefusedPort, Phase::kStarted, std::nullopt},
    {Phase::kCommitted, Event::kReadInstead, Phase::kReading, Report::kNothing},
    {Phase::kIdle, Event::kReadInstead, Phase::kIdle, std::nullopt},
    {Phase::kReading, Event::kReadFailed, Phase::kIdle, Report::kFailure},
    {Phase::kShowingRead, Event::kReadReplaced, Phase::kIdle, Report::kFailure},
    {Phase::kCommitted, Event::kReadReplaced, Phase::kCommitted, std::nullopt},

    // Given up: told at once when WebKit never started it, by WebKit's cancel otherwise
    // (whatever was untold before).
    {Phase::kIdle, Event::kGivenUp, Phase::kIdle, Report::kFailure},
    {Phase::kDead, Event::kGivenUp, Phase::kDead, Report::kFailure},
    {Phase::kStarted, Event::kGivenUp, Phase::kStarted, Report::kNothing},
    {Phase::kAskedAgainStopping, Event::kGivenUp, Phase::kStarted, Report::kNothing},
    {Phase::kFailing, Event::kGivenUp, Phase::kFailing, std::nullopt},
};

TEST(EngineLoadTest, EachEventMovesTheLoadByItsRowOrIsRefused) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(EngineLoadPhaseName(row.from)) + " + " + EngineLoadEventName(row.event));
    std::optional<EngineLoad::Step> step = EngineLoad::next(row.from, row.event);
    EXPECT_STREQ(ReportName(step ? std::optional<Report>(step->report) : std::nullopt), ReportName(row.report));
    if (step) {
      EXPECT_STREQ(EngineLoadPhaseName(step->to), EngineLoadPhaseName(row.to));
    }
  }
}

TEST(EngineLoadTest, OnlyAViewThatHoldsNoLoadIsNotLoading) {
  for (Phase phase : {Phase::kIdle, Phase::kDead, Phase::kReviving})
    EXPECT_FALSE(EngineLoad::isLoading(phase)) << EngineLoadPhaseName(phase);
  for (Phase phase :
       {Phase::kStarted, Phase::kCommitted, Phase::kFailing, Phase::kReading, Phase::kShowingRead, Phase::kAskedAgain,
        Phase::kAskedAgainStopping, Phase::kStartedAgainStopping, Phase::kAskedAgainEnding, Phase::kStartedAgainEnding})
    EXPECT_TRUE(EngineLoad::isLoading(phase)) << EngineLoadPhaseName(phase);
}

// Courses of a load as the engine meets them, from an idle view: what the delegate hears of
// each, and where the load ends.
TEST(EngineLoadTest, TheDelegateHearsOneStartAndOneEndOfEachLoad) {
  const struct {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> heard;
    Phase end;
  } courses[] = {
      {"a load", {Event::kStarted, Event::kCommitted, Event::kFinished}, {"start", "finish"}, Phase::kIdle},
      {"a failure, then WebKit's end of it",
       {Event::kStarted, Event::kFailed, Event::kFinished},
       {"start", "failure"},
       Phase::kIdle},
      {"a stalled load asked again after a stop: WebKit's end of the first asking comes first",
       {Event::kStarted, Event::kAskedAgainAfterStop, Event::kCancelled, Event::kFinished, Event::kStarted,
        Event::kCommitted, Event::kFinished},
       {"start", "finish"},
       Phase::kIdle},
      {"... or after the second start",
       {Event::kStarted, Event::kAskedAgainAfterStop, Event::kStarted, Event::kCancelled, Event::kFinished,
        Event::kCommitted, Event::kFinished},
       {"start", "finish"},
       Phase::kIdle},
      {"... or its cancel before the second start and its end after it",
       {Event::kStarted, Event::kAskedAgainAfterStop, Event::kCancelled, Event::kStarted, Event::kFinished,
        Event::kCommitted, Event::kFinished},
       {"start", "finish"},
       Phase::kIdle},
      {"the second asking given up too: WebKit's cancel of it is the end",
       {Event::kStarted, Event::kAskedAgainAfterStop, Event::kCancelled, Event::kFinished, Event::kStarted,
        Event::kGivenUp, Event::kCancelled, Event::kFinished},
       {"start", "failure"},
       Phase::kIdle},
      {"the caller stops a load being asked again",
       {Event::kStarted, Event::kAskedAgainAfterStop, Event::kStoppedByCaller, Event::kCancelled, Event::kFinished},
       {"start", "failure"},
       Phase::kIdle},
      {"asked again of a new view",
       {Event::kStarted, Event::kAskedAgainInNewView, Event::kStarted, Event::kFinished},
       {"start", "finish"},
       Phase::kIdle},
      {"given up after it was asked again: WebKit's cancel is the end",
       {Event::kStarted, Event::kAskedAgainAfterStop, Event::kGivenUp, Event::kCancelled, Event::kFinished},
       {"start", "failure"},
       Phase::kIdle},
      {"a document WebKit refused, read in-process",
       {Event::kStarted, Event::kCommitted, Event::kReadInstead, Event::kFinished, Event::kStarted, Event::kCommitted,
        Event::kFinished},
       {"start", "finish"},
       Phase::kIdle},
      {"the process dies under a load; WebKit's late reports of it are no second end",
       {Event::kStarted, Event::kProcessDied, Event::kCommitted, Event::kFinished, Event::kFailed},
       {"start", "failure"},
       Phase::kDead},
      {"a dead view loads again",
       {Event::kProcessDied, Event::kAskedOfDeadView, Event::kStarted, Event::kFinished},
       {"failure", "start", "finish"},
       Phase::kIdle},
      {"the process dies again before the dead view's load started: each death ends a load",
       {Event::kStarted, Event::kProcessDied, Event::kAskedOfDeadView, Event::kFailed, Event::kFinished,
        Event::kProcessDied, Event::kAskedOfDeadView, Event::kStarted, Event::kCommitted, Event::kFinished},
       {"start", "failure", "failure", "start", "finish"},
       Phase::kIdle},
  };
  for (const auto& course : courses) {
    SCOPED_TRACE(course.name);
    EngineLoad load;
    std::vector<std::string> heard;
    for (Event event : course.events) {
      std::optional<Report> report = load.on(event);
      if (report && *report != Report::kNothing) heard.push_back(ReportName(report));
    }
    EXPECT_EQ(heard, course.heard);
    EXPECT_STREQ(EngineLoadPhaseName(load.phase()), EngineLoadPhaseName(course.end));
  }
}

}  // namespace
}  // namespace sdk
