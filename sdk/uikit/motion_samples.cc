#include "sdk/uikit/motion_samples.h"

#include <cstddef>

namespace sdk {

void MotionSamples::reset(double time, CGPoint position) {
  samples_.clear();
  samples_.push_back({time, position});
}

namespace {

// Frame ticks add up with crumbs in their last bits: a sample the window's length old
// counts as inside.
constexpr double kSlack = 1e-9;

}  // namespace

void MotionSamples::add(double time, CGPoint position) {
  samples_.push_back({time, position});
  // Keep the newest sample older than the window as the anchor of a slow motion.
  size_t inside = 0;
  while (inside < samples_.size() && samples_[inside].time < time - kWindow - kSlack) inside++;
  if (inside > 1) samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(inside - 1));
}

bool MotionSamples::span(double* fromTime, CGPoint* from, double* toTime, CGPoint* to) const {
  if (samples_.size() < 2) return false;
  const Sample& last = samples_.back();
  size_t first = 0;
  while (first < samples_.size() && samples_[first].time < last.time - kWindow - kSlack) first++;
  if (first + 1 >= samples_.size()) first = samples_.size() - 2;  // only the newest is inside
  const Sample& start = samples_[first];
  if (!(last.time > start.time)) return false;
  *fromTime = start.time;
  *from = start.position;
  *toTime = last.time;
  *to = last.position;
  return true;
}

CGPoint MotionSamples::velocity() const {
  double t0 = 0, t1 = 0;
  CGPoint p0, p1;
  if (!span(&t0, &p0, &t1, &p1)) return {};
  return {(p1.x - p0.x) / (t1 - t0), (p1.y - p0.y) / (t1 - t0)};
}

}  // namespace sdk
