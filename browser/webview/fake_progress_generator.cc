/*
 * Drives the value with a chain of one-shot timers: start makes the first tick within its own
 * call, and each tick raises the value, arms the next timer and then tells the delegate. Timers
 * and queued reports hold only a weak pointer to the generator, so it must be owned by a
 * shared_ptr or they do nothing.
 */
#include "browser/webview/fake_progress_generator.h"

#include <algorithm>
#include <limits>

#include "sdk/foundation/dispatch.h"

namespace zarvo {

FakeProgressGenerator::FakeProgressGenerator(std::weak_ptr<WebBrowserProgressDelegate> delegate)
    : delegate_(std::move(delegate)) {}

FakeProgressGenerator::~FakeProgressGenerator() {
  delegate_.reset();
  cancelTick();
}

void FakeProgressGenerator::cancelTick() {
  if (tick_) tick_->invalidate();
  tick_.reset();
}

void FakeProgressGenerator::setRangeFrom(float from, float to, ProgressDelayRange delayRange) {
  if (running_) {
    progress_ = std::max(progress_.load(), from);
    // Runs before maxRange_ is replaced, so the threshold moves towards the old range's end; the
    // next tick measures against the new one.
    updateProgressThreshold();
  }
  maxRange_ = to;
  delayRange_ = delayRange;
}

void FakeProgressGenerator::start() {
  if (running_) return;
  running_ = true;
  progress_ = 0;
  progressSlowdownThreshold_ = 0;
  incrementProgress();
}

void FakeProgressGenerator::stop() {
  if (!running_) return;
  running_ = false;
  progress_ = 1;
  cancelTick();
  reportProgress();
}

void FakeProgressGenerator::pause() { running_ = false; }

void FakeProgressGenerator::resume() { running_ = true; }

void FakeProgressGenerator::setProgress(float progress) {
  progress_ = progress;
  std::weak_ptr<FakeProgressGenerator> weakSelf = weak_from_this();
  sdk::DispatchQueue::main()->async([weakSelf] {
    if (auto self = weakSelf.lock()) self->reportProgress();
  });
}

void FakeProgressGenerator::reportProgress() {
  if (auto delegate = delegate_.lock()) delegate->progressChanged(progress_);
}

void FakeProgressGenerator::updateProgressThreshold() {
  float progress = progress_;
  // With the end at 0.15, a value of 0.005 gives 0.005 + 0.145 / 2 = 0.0775.
  if (progress > progressSlowdownThreshold_) progressSlowdownThreshold_ = progress + (maxRange_ - progress) / 2;
}

double FakeProgressGenerator::tickInterval(float maxRange, float threshold, ProgressDelayRange delayRange) {
  float distance = maxRange - threshold;
  float seconds = distance > 0 ? 0.02f / distance : 0;
  // A distance of zero or less waits as long as the delay range allows.
  uint32_t ms = std::numeric_limits<uint32_t>::max();
  // Checked before the cast, because converting a float too large for uint32_t is undefined.
  if (distance > 0 && seconds * 1000 < static_cast<float>(std::numeric_limits<uint32_t>::max()))
    ms = static_cast<uint32_t>(seconds * 1000);
  if (ms < delayRange.location) return delayRange.location / 1000.0;
  // ms is at least location here, so the subtraction cannot wrap.
  if (ms - delayRange.location >= delayRange.length) return (delayRange.location + delayRange.length) / 1000.0;
  return seconds;
}

void FakeProgressGenerator::incrementProgress() {
  if (!running_) return;
  float progress = progress_ + kStep;
  // At the end 0.15 the value lands on 0.1499 at each further tick. An end set below the current
  // value pulls it back.
  if (progress >= maxRange_) progress = maxRange_ - kEndMargin;
  progress_ = progress;
  updateProgressThreshold();
  // Keeps a single chain of ticks when start follows a pause with a timer still pending.
  cancelTick();
  std::weak_ptr<FakeProgressGenerator> weakSelf = weak_from_this();
  tick_ = sdk::Timer::scheduled(tickInterval(maxRange_, progressSlowdownThreshold_, delayRange_), false,
                                [weakSelf](sdk::Timer&) {
                                  if (auto self = weakSelf.lock()) self->incrementProgress();
                                });
  reportProgress();
}

}  // namespace zarvo
