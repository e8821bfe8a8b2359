/*
 * Drives timers, event queue and slices on virtual time, so that waits and firing order can be
 * checked to the millisecond. The fixture puts a fresh queue and timer list into the globals, and
 * messages pass through the runtime's routing to a handler that records them, while wake-up
 * requests are recorded as delays. Tests post work, advance the clock, run slices and compare the
 * two records. The final test runs without the fixture and relies on the globals holding neither
 * queue nor list.
 */
#include "runtime/core/nvx_scheduler.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"
#include "sdk/foundation/clock.h"

namespace {

// Equality covers all three fields, so a routing check also catches a changed argument or pointer.
struct Delivered {
  uint32_t id;
  int32_t intArgument;
  void* pointer;
  bool operator==(const Delivered& o) const {
    return id == o.id && intArgument == o.intArgument && pointer == o.pointer;
  }
};

std::vector<Delivered> g_delivered;
std::vector<uint32_t> g_wakeups;

void RecordHostMessage(uint32_t id, int32_t intArgument, void* pointer) {
  g_delivered.push_back({id, intArgument, pointer});
}

void RecordWakeup(uint32_t delayMs, void*) { g_wakeups.push_back(delayMs); }

// The runtime's global queue and timer list on virtual time, with a host handler that
// records what reaches it (message ids 134 and up).
class SchedulerTest : public ::testing::Test {
 protected:
  // Virtual time is switched on before anything is created, so every due time in a test is
  // computed from a clock that moves only when the test moves it.
  void SetUp() override {
    sdk::Clock::useVirtualTime();
    g_ = NvxGlobals_get();
    // The queue delivers to the runtime's router, not straight to the recorder; only ids the
    // router passes to the host end up in g_delivered.
    ASSERT_EQ(NvxEventQueue_create(&g_->eventQueue, NvxRuntime_handleMessage), NVX_OK);
    ASSERT_EQ(NvxTimerList_create(&g_->timerList), NVX_OK);
    NvxRuntime_setMessageHandler(RecordHostMessage);
    NvxRuntime_setWakeupCallback(RecordWakeup, nullptr);
    g_delivered.clear();
    g_wakeups.clear();
  }
  void TearDown() override {
    // Timers go first: destroying one looks up the global list to unlink it, so the list has to be
    // alive still.
    for (NvxTimer* t : timers_) NvxTimer_destroy(t);
    NvxEventQueue_destroy(g_->eventQueue);
    NvxTimerList_destroy(g_->timerList);
    // The globals outlive the fixture. Clearing them keeps later tests from reaching the freed
    // queue and list.
    g_->eventQueue = nullptr;
    g_->timerList = nullptr;
    NvxRuntime_setMessageHandler(nullptr);
    NvxRuntime_setWakeupCallback(nullptr, nullptr);
    for (int k = 0; k < NVX_RECEIVER_KIND_COUNT; k++) NvxRuntime_setMessageReceiver(k, nullptr);
    sdk::Clock::useRealTime();
  }
  NvxEventQueue* queue() { return g_->eventQueue; }
  // The fixture owns the timer and destroys it in TearDown. A test whose callback destroys a timer
  // must call forget() on it, or it would be freed twice.
  NvxTimer* timer(NvxTimerCallback callback = nullptr, void* userData = nullptr) {
    NvxTimer* t = nullptr;
    EXPECT_EQ(NvxTimer_create(&t), NVX_OK);
    NvxTimer_setCallback(t, callback, userData);
    timers_.push_back(t);
    return t;
  }
  // The timer must still be in timers_, since erasing the end iterator is undefined.
  void forget(NvxTimer* t) { timers_.erase(std::find(timers_.begin(), timers_.end(), t)); }
  static void advanceMs(uint32_t ms) { sdk::Clock::advance(ms / 1000.0); }
  std::vector<uint32_t> deliveredIds() {
    std::vector<uint32_t> ids;
    for (const auto& d : g_delivered) ids.push_back(d.id);
    return ids;
  }

  NvxGlobals* g_ = nullptr;
  std::vector<NvxTimer*> timers_;
};

// The slice at 0 ms delivers 203 and has 5 ms to wait; at 4 ms it waits 1 more. At 5 ms both
// others are due, but a slice takes one message, so 201 goes out and the result is 0. The next
// slice delivers 202 and finds nothing pending. Equal due times keep their posting order.
TEST_F(SchedulerTest, DelaysFiveFiveZeroDispatchThirdFirstSecondOnePerSlice) {
  NvxEventQueue_postDelayed(queue(), 201, 0, nullptr, 5);
  NvxEventQueue_postDelayed(queue(), 202, 0, nullptr, 5);
  NvxEventQueue_postDelayed(queue(), 203, 0, nullptr, 0);
  struct Step {
    uint32_t advance;
    std::vector<uint32_t> delivered;
    uint32_t wait;
  } steps[] = {
      {0, {203}, 5},
      {4, {203}, 1},  // not due yet: nothing dispatched
      {1, {203, 201}, 0},
      {0, {203, 201, 202}, NVX_SLICE_MAX_WAIT_MS},
  };
  for (const Step& s : steps) {
    advanceMs(s.advance);
    EXPECT_EQ(NvxRuntime_runSlice(), s.wait);
    EXPECT_EQ(deliveredIds(), s.delivered);
  }
}

TEST_F(SchedulerTest, PostFirstGoesAheadOfMessagesAlreadyDue) {
  NvxEventQueue_post(queue(), 201, 1, nullptr);
  NvxEventQueue_post(queue(), 202, 2, nullptr);
  advanceMs(3);
  NvxEventQueue_postFirst(queue(), 203, 3, nullptr);
  // A result of 0 means another message is due already. The slices for 203 and 201 return 0; the
  // one for 202 leaves the queue empty, returns the maximum wait and ends the loop, with all three
  // delivered.
  while (NvxRuntime_runSlice() == 0) {
  }
  EXPECT_EQ(deliveredIds(), (std::vector<uint32_t>{203, 201, 202}));
}

TEST_F(SchedulerTest, SliceWaitsUntilTheNextDueWorkAtMostTenSeconds) {
  // The wait is the smaller of the two delays, cut off at 10000: 25000 becomes 10000, 7 and 20
  // give 7, 900 and 40 give 40. A message with delay 0 is dispatched before the wait is worked
  // out, so that row counts as idle.
  struct Row {
    const char* what;
    int32_t timerDelay;    // -1: none
    int32_t messageDelay;  // -1: none
    uint32_t wait;
  } rows[] = {
      {"idle", -1, -1, 10000},          {"timer in 25 s", 25000, -1, 10000},
      {"timer in 3 s", 3000, -1, 3000}, {"message due, dispatched by the slice itself", -1, 0, 10000},
      {"timer first", 7, 20, 7},        {"message first", 900, 40, 40},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    NvxTimer* t = timer();
    if (r.timerDelay >= 0) NvxTimer_start(t, uint32_t(r.timerDelay));
    if (r.messageDelay >= 0) NvxEventQueue_postDelayed(queue(), 300, 0, nullptr, uint32_t(r.messageDelay));
    EXPECT_EQ(NvxRuntime_runSlice(), r.wait);
    if (r.messageDelay == 0) {
      EXPECT_EQ(deliveredIds(), std::vector<uint32_t>{300});
    }
    // Clean up for the next row.
    NvxTimer_stop(t);
    // Full id and int ranges, removing without delivering. The null pointer matches here because
    // the rows post their message with a null pointer.
    NvxEventQueue_cancelRange(queue(), 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, nullptr, true, false);
    g_delivered.clear();
  }
  // A second due message is left for the next slice, which is wanted at once.
  NvxEventQueue_post(queue(), 301, 0, nullptr);
  NvxEventQueue_post(queue(), 302, 0, nullptr);
  // This slice delivers 301; 302 is still due, hence 0.
  EXPECT_EQ(NvxRuntime_runSlice(), 0u);
}

struct SweepLog {
  std::vector<const char*> fired;
  NvxTimer* victim = nullptr;
  SchedulerTest* test = nullptr;
};

// All four are due at 10 ms. While a runs, the cursor points at b; destroying b moves it on to c.
// When c destroys itself the cursor is already at d, so the sweep goes on to d without reading
// freed memory.
TEST_F(SchedulerTest, TimerCallbackDestroyingTheNextTimerKeepsTheSweepValid) {
  SweepLog log;
  auto fireA = [](NvxTimer*, void* u) {
    auto* l = static_cast<SweepLog*>(u);
    l->fired.push_back("a");
    NvxTimer_destroy(l->victim);
  };
  auto fireB = [](NvxTimer*, void* u) { static_cast<SweepLog*>(u)->fired.push_back("b"); };
  auto fireC = [](NvxTimer* self, void* u) {
    static_cast<SweepLog*>(u)->fired.push_back("c");
    NvxTimer_destroy(self);  // a timer may also destroy itself
  };
  NvxTimer* a = timer(fireA, &log);
  NvxTimer* b = timer(fireB, &log);
  NvxTimer* c = timer(fireC, &log);
  NvxTimer* d = timer(fireB, &log);
  log.victim = b;
  // b and c are freed by the callbacks, so the fixture must not free them again.
  forget(b);
  forget(c);
  for (NvxTimer* t : {a, b, c, d}) NvxTimer_start(t, 10);
  advanceMs(10);
  NvxRuntime_runSlice();
  EXPECT_EQ(log.fired, (std::vector<const char*>{"a", "c", "b"}));  // d reports as "b"
  EXPECT_FALSE(NvxTimer_isActive(a));
  EXPECT_FALSE(NvxTimer_isActive(d));
}

TEST_F(SchedulerTest, RestartReplacesTheDueTimeAndStopDisarms) {
  int fired = 0;
  NvxTimer* t = timer([](NvxTimer*, void* u) { ++*static_cast<int*>(u); }, &fired);
  EXPECT_FALSE(NvxTimer_isActive(t));
  NvxTimer_start(t, 100);
  uint32_t first = NvxTimer_dueTime(t);
  NvxTimer_start(t, 500);
  // Virtual time stands still between the two starts, so the due times differ by exactly 500 - 100
  // = 400.
  EXPECT_EQ(NvxTimer_dueTime(t) - first, 400u);
  advanceMs(100);
  NvxRuntime_runSlice();
  // The first due time has come, but it was replaced: nothing fires until 500 ms.
  EXPECT_EQ(fired, 0);
  advanceMs(400);
  NvxRuntime_runSlice();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(NvxTimer_isActive(t));
  NvxTimer_start(t, 1);
  NvxTimer_stop(t);
  EXPECT_FALSE(NvxTimer_isActive(t));
  EXPECT_EQ(NvxTimer_dueTime(t), 0u);
  advanceMs(10);
  NvxRuntime_runSlice();
  EXPECT_EQ(fired, 1);
}

// Each row posts the same five messages, cancels a range, then drains the queue. A message matches
// when its id and int lie in the ranges and its pointer is equal. In the first row 200 and 202
// match, while 201 carries &y and stays. Delivering without removing, as in the third row, makes
// the matches arrive twice: at once and again from the queue. The int is compared as unsigned, so
// -1 lies in 0x80000000 to 0xFFFFFFFF but not in 0 to 10. A null pointer matches only messages
// posted with null, so the last row takes 204 alone.
TEST_F(SchedulerTest, CancelMatchesIdsIntsAndPointerAndRemovesOrDelivers) {
  int x, y;
  struct Row {
    uint32_t idLow, idHigh, intLow, intHigh;
    void* pointer;
    bool remove, deliver, matched;
    std::vector<uint32_t> delivered;  // at once, by the cancel
    std::vector<uint32_t> left;       // then, by the slices
  } rows[] = {
      {200, 202, 0, 10, &x, true, true, true, {200, 202}, {201, 203, 204}},
      {200, 202, 0, 10, &x, true, false, true, {}, {201, 203, 204}},
      {200, 202, 0, 10, &x, false, true, true, {200, 202}, {200, 201, 202, 203, 204}},
      {203, 203, 0x80000000u, 0xFFFFFFFFu, &x, true, true, true, {203}, {200, 201, 202, 204}},  // -1 unsigned
      {203, 203, 0, 10, &x, true, true, false, {}, {200, 201, 202, 203, 204}},
      {200, 210, 0, 0xFFFFFFFFu, nullptr, true, true, true, {204}, {200, 201, 202, 203}},
  };
  for (const Row& r : rows) {
    NvxEventQueue_post(queue(), 200, 1, &x);
    NvxEventQueue_post(queue(), 201, 2, &y);
    NvxEventQueue_post(queue(), 202, 3, &x);
    NvxEventQueue_post(queue(), 203, -1, &x);
    NvxEventQueue_post(queue(), 204, 5, nullptr);
    g_delivered.clear();
    EXPECT_EQ(
        NvxEventQueue_cancelRange(queue(), r.idLow, r.idHigh, r.intLow, r.intHigh, r.pointer, r.remove, r.deliver),
        r.matched);
    EXPECT_EQ(deliveredIds(), r.delivered);
    g_delivered.clear();
    // Dispatching until nothing is due also empties the queue for the next row.
    while (NvxEventQueue_dispatchDue(queue())) {
    }
    EXPECT_EQ(deliveredIds(), r.left);
    g_delivered.clear();
  }
  // The single-id form.
  NvxEventQueue_post(queue(), 205, 7, &y);
  EXPECT_TRUE(NvxEventQueue_cancel(queue(), 205, 7, 7, &y, true, false));
  // No due time left shows that the message was removed; the call asked for no delivery.
  EXPECT_EQ(NvxEventQueue_nextDueTime(queue()), NVX_TIME_NEVER);
}

TEST_F(SchedulerTest, HandlerMayPostAndCancelWhileCancelDelivers) {
  // Static, because the handler is a plain function pointer and its lambda can't capture.
  static NvxEventQueue* q;
  q = queue();
  NvxRuntime_setMessageHandler([](uint32_t id, int32_t i, void* p) {
    g_delivered.push_back({id, i, p});
    if (id == 200) NvxEventQueue_post(q, 200, 9, nullptr);  // matches the cancel's range
    if (id == 201) NvxEventQueue_cancelRange(q, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, nullptr, true, false);
  });
  NvxEventQueue_post(queue(), 200, 0, nullptr);
  NvxEventQueue_post(queue(), 201, 0, nullptr);
  NvxEventQueue_post(queue(), 202, 0, nullptr);
  // The int range 0 to 0 covers the messages posted below with 0, not the 9 that the handler posts
  // while 200 is delivered. Delivering 201 then makes the handler remove everything left, 202 and
  // the new 200 included, while this cancel is still running.
  EXPECT_TRUE(NvxEventQueue_cancelRange(queue(), 200, 201, 0, 0, nullptr, true, true));
  EXPECT_EQ(deliveredIds(), (std::vector<uint32_t>{200, 201}));
  EXPECT_EQ(NvxEventQueue_nextDueTime(queue()), NVX_TIME_NEVER) << "the handler's cancel emptied the queue";
}

TEST_F(SchedulerTest, MessageIdsRouteToTheirReceivers) {
  struct Received {
    int kind;
    void* object;
    uint32_t code;
    int32_t argument;
  };
  // The receivers are captureless lambdas, so what they record has to be static; it is cleared
  // because static storage survives a repeated run of the test.
  static std::vector<Received> received;
  received.clear();
  NvxRuntime_setMessageReceiver(NVX_RECEIVER_TRANSPORT, [](void* o, uint32_t c, int32_t a) {
    received.push_back({NVX_RECEIVER_TRANSPORT, o, c, a});
  });
  NvxRuntime_setMessageReceiver(NVX_RECEIVER_SERVER, [](void* o, uint32_t c, int32_t a) {
    received.push_back({NVX_RECEIVER_SERVER, o, c, a});
  });
  NvxRuntime_setMessageReceiver(NVX_RECEIVER_SESSION, [](void* o, uint32_t c, int32_t a) {
    received.push_back({NVX_RECEIVER_SESSION, o, c, a});
  });
  NvxRuntime_setMessageReceiver(NVX_RECEIVER_DOCUMENT, [](void* o, uint32_t c, int32_t a) {
    received.push_back({NVX_RECEIVER_DOCUMENT, o, c, a});
  });
  EXPECT_EQ(NvxRuntime_setMessageReceiver(4, nullptr), NVX_INVALID_ARGUMENT);
  int object;
  // The rows try the lowest and highest id of each receiver. Transport gets id - 1 as its code and
  // only the low byte of the argument: 0x1234 becomes 0x34, -1 becomes 0xFF. The server gets the
  // id unchanged, the session id - 51 (67 gives 16) and the document id - 68 (132 gives 64). Ids 0
  // and 133 reach nobody, and from 134 on the host gets id and argument as they are.
  struct Row {
    uint32_t id;
    int32_t argument;
    int kind;  // -1: nobody; 9: the host
    uint32_t code;
    int32_t passed;
  } rows[] = {
      {0, 5, -1, 0, 0},
      {1, 0x1234, NVX_RECEIVER_TRANSPORT, 0, 0x34},
      {33, -1, NVX_RECEIVER_TRANSPORT, 32, 0xFF},
      {34, 7, NVX_RECEIVER_SERVER, 34, 7},
      {50, 7, NVX_RECEIVER_SERVER, 50, 7},
      {51, 8, NVX_RECEIVER_SESSION, 0, 8},
      {67, 8, NVX_RECEIVER_SESSION, 16, 8},
      {68, 9, NVX_RECEIVER_DOCUMENT, 0, 9},
      {132, 9, NVX_RECEIVER_DOCUMENT, 64, 9},
      {133, 9, -1, 0, 0},
      {134, 10, 9, 134, 10},
      {0xFFFFFFFF, 10, 9, 0xFFFFFFFF, 10},
  };
  for (const Row& r : rows) {
    received.clear();
    g_delivered.clear();
    // Sending delivers before it returns, so the checks need no slice in between.
    NvxEventQueue_send(queue(), r.id, r.argument, &object);
    SCOPED_TRACE(r.id);
    if (r.kind == -1) {
      EXPECT_TRUE(received.empty());
      EXPECT_TRUE(g_delivered.empty());
    } else if (r.kind == 9) {
      ASSERT_EQ(g_delivered.size(), 1u);
      EXPECT_EQ(g_delivered[0], (Delivered{r.code, r.passed, &object}));
    } else {
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0].kind, r.kind);
      EXPECT_EQ(received[0].object, &object);
      EXPECT_EQ(received[0].code, r.code);
      EXPECT_EQ(received[0].argument, r.passed);
    }
  }
  // Without receivers, messages are dropped.
  for (int k = 0; k < NVX_RECEIVER_KIND_COUNT; k++) NvxRuntime_setMessageReceiver(k, nullptr);
  NvxRuntime_setMessageHandler(nullptr);
  received.clear();
  // One id for each of the four receivers and one for the host, given to the router directly
  // without the queue.
  for (uint32_t id : {1u, 40u, 60u, 100u, 200u}) NvxRuntime_handleMessage(id, 0, nullptr);
  EXPECT_TRUE(received.empty());
}

TEST_F(SchedulerTest, NoAllocationAfterWarmUpWithAtMostTenRecycledMessages) {
  // Collects the addresses of the free records; comparing these sets shows whether the same memory
  // is used again.
  auto freeMessages = [this] {
    std::set<NvxSListNode*> nodes;
    for (NvxSListNode* n = queue()->freeMessages.head; n; n = n->next) nodes.insert(n);
    return nodes;
  };
  // Twelve messages at once need twelve records. After the dispatch ten are kept for reuse and the
  // other two are not.
  for (int i = 0; i < 12; i++) NvxEventQueue_post(queue(), 200, i, nullptr);
  while (NvxEventQueue_dispatchDue(queue())) {
  }
  EXPECT_EQ(queue()->freeCount, NVX_EVENT_QUEUE_MAX_FREE);
  std::set<NvxSListNode*> recycled = freeMessages();
  ASSERT_EQ(recycled.size(), 10u);

  for (int round = 0; round < 3; round++) {
    // Ten messages take every free record, so freeCount drops to 0. Delays of 0 to 9 ms are all
    // due after the 10 ms advance, and the same ten records must come back.
    for (int i = 0; i < 10; i++) NvxEventQueue_postDelayed(queue(), 200, i, nullptr, uint32_t(i));
    EXPECT_EQ(queue()->freeCount, 0);
    for (NvxSListNode* n = queue()->pending.head; n; n = n->next)
      EXPECT_TRUE(recycled.count(n)) << "a pending message was allocated after warm-up";
    advanceMs(10);
    while (NvxEventQueue_dispatchDue(queue())) {
    }
    EXPECT_EQ(freeMessages(), recycled);
  }
  // An eleventh message at once needs one more record, which is freed again afterwards.
  for (int i = 0; i < 11; i++) NvxEventQueue_post(queue(), 200, i, nullptr);
  while (NvxEventQueue_dispatchDue(queue())) {
  }
  EXPECT_EQ(queue()->freeCount, NVX_EVENT_QUEUE_MAX_FREE);
}

// Each request carries the delay of work that has just become the earliest: 50, then 20, then the
// timer restarted at 10, then 0 for the message put first. The message at 80 and the timer at 30
// come behind something earlier and ask for nothing.
TEST_F(SchedulerTest, WakeupsAreAskedOnlyForNewEarliestWorkOutsideSlices) {
  NvxEventQueue_postDelayed(queue(), 200, 0, nullptr, 50);
  NvxEventQueue_postDelayed(queue(), 201, 0, nullptr, 80);  // not the head: nothing
  NvxEventQueue_postDelayed(queue(), 202, 0, nullptr, 20);
  NvxTimer* t = timer();
  NvxTimer_start(t, 30);  // the message at 20 comes first: nothing
  NvxTimer_start(t, 10);
  NvxEventQueue_postFirst(queue(), 203, 0, nullptr);
  EXPECT_EQ(g_wakeups, (std::vector<uint32_t>{50, 20, 10, 0}));

  // Work made inside a slice asks for nothing: the slice's result covers it.
  g_wakeups.clear();
  static NvxEventQueue* q;
  q = queue();
  NvxTimer* poster = timer([](NvxTimer*, void*) { NvxEventQueue_postDelayed(q, 204, 0, nullptr, 1); });
  // Older work is cleared away so that only the poster decides the next slice's result.
  NvxTimer_stop(t);
  NvxEventQueue_cancelRange(queue(), 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, nullptr, true, false);
  NvxTimer_start(poster, 0);
  // Starting the poster outside a slice asks for a wake-up itself; that record is dropped to leave
  // only what the slice adds.
  g_wakeups.clear();
  // The poster fires and posts 204 for 1 ms later. It isn't due when the same slice turns to the
  // queue, so the slice returns 1.
  EXPECT_EQ(NvxRuntime_runSlice(), 1u);
  EXPECT_TRUE(g_wakeups.empty());
}

// The user setting the date, back or forward by more than the tick count's half range,
// changes nothing for armed work: the timer and the delayed message come due after the
// time they asked for, the slice waits for them and a wake-up is asked for them.
TEST_F(SchedulerTest, ArmedWorkComesDueOnTimeWhenTheDateIsSet) {
  // Thirty days are 2,592,000,000 ms, more than the 2,147,483,648 ms over which two ticks can be
  // ordered; a tick count that followed the date would misjudge the armed work.
  for (double step : {30 * 86400.0, 3600.0, -3600.0, -30 * 86400.0}) {
    SCOPED_TRACE(step);
    int fired = 0;
    // The timer stays in the list after this pass, while its counter goes out of scope. It has
    // fired and is disarmed by then, so later slices leave the pointer alone.
    NvxTimer* t = timer([](NvxTimer*, void* u) { ++*static_cast<int*>(u); }, &fired);
    NvxTimer_start(t, 5000);
    NvxEventQueue_postDelayed(queue(), 201, 0, nullptr, 5000);
    g_delivered.clear();
    sdk::Clock::setWallTime(sdk::Clock::now() + step);
    EXPECT_EQ(NvxRuntime_runSlice(), 5000u);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(g_delivered.empty());
    // Work posted after the step is woken for as usual.
    g_wakeups.clear();
    NvxEventQueue_postDelayed(queue(), 202, 0, nullptr, 1000);
    // 1000 ms comes before the 5000 ms of the armed work, so the host is asked once, with the full
    // delay.
    EXPECT_EQ(g_wakeups, std::vector<uint32_t>{1000});
    advanceMs(1000);
    EXPECT_EQ(NvxRuntime_runSlice(), 4000u);
    advanceMs(3999);
    EXPECT_EQ(NvxRuntime_runSlice(), 1u);
    EXPECT_EQ(fired, 0);
    advanceMs(1);
    // One slice fires the timer and delivers 201. Nothing is pending after that, so it returns the
    // maximum wait and the loop ends.
    while (NvxRuntime_runSlice() == 0) {
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(deliveredIds(), (std::vector<uint32_t>{202, 201}));
  }
}

TEST_F(SchedulerTest, DueTimesCompareAcrossTheWrapOfTheTickCount) {
  // Move the tick count to 20 ms before it wraps.
  uint32_t now = NvxTime_getTickCount();
  // The unsigned difference is the distance forward to 0xFFFFFFEC, which is 2^32 - 20, from
  // whatever tick the clock shows.
  sdk::Clock::advance((uint32_t(0xFFFFFFECu - now)) / 1000.0);
  now = NvxTime_getTickCount();
  ASSERT_GE(now, 0xFFFFFFE0u);
  // Taken from the tick really reached. At 0xFFFFFFEC it is 19; since a due time may not be
  // "never", 203 moves on to tick 0, 20 ms away. The expectations below therefore use toNever + 1.
  uint32_t toNever = NVX_TIME_NEVER - now;                  // a delay landing exactly on "never"
  NvxEventQueue_postDelayed(queue(), 201, 0, nullptr, 40);  // due after the wrap
  NvxEventQueue_postDelayed(queue(), 202, 0, nullptr, 5);   // due before it
  NvxEventQueue_postDelayed(queue(), 203, 0, nullptr, toNever);
  int fired = 0;
  NvxTimer* t = timer([](NvxTimer*, void* u) { ++*static_cast<int*>(u); }, &fired);
  NvxTimer_start(t, 30);
  EXPECT_NE(NvxEventQueue_nextDueTime(queue()), NVX_TIME_NEVER);
  EXPECT_EQ(NvxRuntime_runSlice(), 5u);
  advanceMs(5);
  // 202 is gone and 203 comes next, ahead of the timer at 30: with toNever at 19 the wait is 20 -
  // 5 = 15.
  EXPECT_EQ(NvxRuntime_runSlice(), toNever + 1 - 5);
  EXPECT_EQ(deliveredIds(), std::vector<uint32_t>{202});
  advanceMs(toNever + 1 - 5);
  NvxRuntime_runSlice();
  EXPECT_EQ(deliveredIds(), (std::vector<uint32_t>{202, 203}));
  advanceMs(30 - (toNever + 1));  // past the wrap: the timer is due, the message at 40 not yet
  EXPECT_LT(NvxTime_getTickCount(), 100u);
  // At 30 ms the timer fires, and the message at 40 leaves 10 to wait.
  EXPECT_EQ(NvxRuntime_runSlice(), 10u);
  EXPECT_EQ(fired, 1);
  advanceMs(10);
  NvxRuntime_runSlice();
  EXPECT_EQ(deliveredIds(), (std::vector<uint32_t>{202, 203, 201}));
}

TEST(NvxTimerTest, CreateNeedsTheRuntimesTimerList) {
  // A non-null start value shows that the failing create clears the out-pointer.
  NvxTimer* t = reinterpret_cast<NvxTimer*>(1);
  EXPECT_EQ(NvxTimer_create(nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxTimer_create(&t), NVX_FAILED);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(NvxEventQueue_create(nullptr, nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxEventQueue_post(nullptr, 1, 0, nullptr), NVX_INVALID_ARGUMENT);
  // With neither list nor queue, both due times count as "never", so the slice returns the maximum
  // wait.
  EXPECT_EQ(NvxRuntime_runSlice(), NVX_SLICE_MAX_WAIT_MS);  // nothing made yet: idle
}

}  // namespace
