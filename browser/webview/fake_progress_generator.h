// FakeProgressGenerator: a made-up load progress for a page engine that reports none. The
// value climbs in small steps on a timer, ever more slowly as it nears the end of the
// current range; the owner moves the range forward as the load advances, and the value
// reaches 1 only when the generator stops.
//
// Each tick adds 0.005 (never reaching the range's end: it rests 0.0001 below it), moves
// the slowdown threshold half-way to the range's end whenever the value has passed it,
// and schedules the next tick after 0.02 / (end - threshold) seconds, kept within the
// delay range. So a range is entered fast and approached ever more slowly.
//
// Ticks run on the run loop of the thread that started the generator (the main thread).
// setProgress may be called from any thread; everything else on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "browser/model/web_browser.h"
#include "sdk/foundation/run_loop.h"

namespace zarvo {

// The interval between ticks, in milliseconds: from location to location + length.
struct ProgressDelayRange {
  uint32_t location = 0;
  uint32_t length = 0;
};

// The four ranges the web-view browser uses (see WebViewWithJS::updateProgressLoadState).
inline constexpr ProgressDelayRange kProgressDelayRangeA{5, 1995};
inline constexpr ProgressDelayRange kProgressDelayRangeB{100, 1900};
inline constexpr ProgressDelayRange kProgressDelayRangeC{100, 900};
inline constexpr ProgressDelayRange kProgressDelayRangeD{100, 900};

class FakeProgressGenerator : public std::enable_shared_from_this<FakeProgressGenerator> {
 public:
  inline static constexpr float kStep = 0.005f;
  // How far below the range's end the value rests.
  inline static constexpr float kEndMargin = 0.0001f;

  // Progress 1, range end 1, delay range A, not running.
  explicit FakeProgressGenerator(std::weak_ptr<WebBrowserProgressDelegate> delegate = {});
  // Cancels the pending tick; the delegate hears nothing more.
  ~FakeProgressGenerator();
  FakeProgressGenerator(const FakeProgressGenerator&) = delete;
  FakeProgressGenerator& operator=(const FakeProgressGenerator&) = delete;

  // While running the value is lifted to at least `from` (reported with the next tick)
  // and the threshold follows; the range's end and the delay range are replaced.
  void setRangeFrom(float from, float to, ProgressDelayRange delayRange);
  // When not running: running from 0 with the threshold at 0, and the first tick at once.
  void start();
  // When running: stopped at 1, which the delegate hears once; the pending tick is
  // cancelled.
  void stop();
  // Not running: the pending tick, when it comes, does nothing and schedules no other.
  void pause();
  // Running again; no tick is scheduled by it.
  void resume();
  // Stores the value and reports it to the delegate on a later turn of the main queue.
  void setProgress(float progress);
  // The delegate hears the current value.
  void reportProgress();
  // When the value is above the threshold, the threshold moves half-way to the range's end.
  void updateProgressThreshold();
  // One tick (only while running).
  void incrementProgress();

  bool running() const { return running_; }
  float progress() const { return progress_.load(); }
  float maxRange() const { return maxRange_; }
  void setMaxRange(float maxRange) { maxRange_ = maxRange; }
  float progressSlowdownThreshold() const { return progressSlowdownThreshold_; }
  ProgressDelayRange delayRange() const { return delayRange_; }
  std::shared_ptr<WebBrowserProgressDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WebBrowserProgressDelegate> delegate) { delegate_ = std::move(delegate); }

  // The interval before the next tick, in seconds, for the range's end and the threshold.
  static double tickInterval(float maxRange, float threshold, ProgressDelayRange delayRange);

 private:
  void cancelTick();

  bool running_ = false;
  float progressSlowdownThreshold_ = 0;
  ProgressDelayRange delayRange_ = kProgressDelayRangeA;
  std::weak_ptr<WebBrowserProgressDelegate> delegate_;
  std::atomic<float> progress_{1};
  float maxRange_ = 1;
  std::shared_ptr<sdk::Timer> tick_;
};

}  // namespace zarvo
