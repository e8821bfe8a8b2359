// Image filters: blurs, a colour polynomial and resampling of Core Graphics images,
// computed on the CPU over the images' premultiplied ARGB pixels. They take the place of
// the platform's GPU image-filter pipeline; sdk/uikit/picture_source.h feeds them the
// interface's images.
//
// A filter reads one image and makes a new one. Colour images only: ARGB32 ones as they
// are, opaque (RGB24) ones with alpha 255; alpha-only images and image masks are refused.
// The result is premultiplied ARGB (kCGImageAlphaPremultipliedFirst | 32Little), its
// colour channels never above its alpha. Blurs and resampling read pixels beyond the
// picture's edges as copies of the nearest edge pixel, so a blurred border neither
// darkens nor fades. The arithmetic is integer with fixed-point weights (the polynomial's
// in double), so a filter gives the same pixels for the same picture on every run.
//
// Limits: results of at most 32767 pixels a side and 64 Mi pixels; blur radii above
// kMaxBlurRadius count as kMaxBlurRadius; a radius of 0, below 0 or NaN leaves the
// picture as it is.
//
// Threads: a filter does not change once made; any thread may apply it, to several
// pictures at once.
#pragma once

#include <array>
#include <cstddef>

#include "sdk/graphics/cg_image.h"

namespace sdk {

inline constexpr double kMaxBlurRadius = 2047;

class ImageFilter {
 public:
  virtual ~ImageFilter() = default;
  // The filtered picture, a new image whose reference passes to the caller. Null for a
  // null image, an alpha-only image or mask, a result beyond the limits, or when memory
  // runs out.
  virtual CGImageRef createImage(CGImageRef image) const = 0;
};

// Gaussian blur: each pixel becomes the weighted mean of the pixels k = -n..n away along
// the row, then along the column, with weights exp(-k² / 2σ²), σ = radius / 3 and
// n = ceil(radius): the kernel ends at three sigmas, so a hard edge becomes a ramp two
// radii wide and pixels farther than the radius from any change keep their value.
class GaussianBlurFilter : public ImageFilter {
 public:
  explicit GaussianBlurFilter(double radius);
  CGImageRef createImage(CGImageRef image) const override;

 private:
  double radius_;
};

// Box blur: each pixel becomes the mean of the (2n + 1) x (2n + 1) pixels around it,
// n = the radius rounded to whole pixels, rounded to the nearest value (halves up).
class BoxBlurFilter : public ImageFilter {
 public:
  explicit BoxBlurFilter(double radius);
  CGImageRef createImage(CGImageRef image) const override;

 private:
  int radius_;
};

// Frosted glass, in three steps:
// - reduce: the picture shrinks by `downsampling` (at least 1) to ceil(w / d) x
//   ceil(h / d) pixels, each the mean of its d x d block (blocks at the right and
//   bottom edges average the pixels they hold);
// - blur: as GaussianBlurFilter at `radius` pixels of the reduced picture;
// - colour: c' = s·c + (1 - s - k)·Y + k·A/2 for each colour channel c, where
//   Y = 0.299 R + 0.587 G + 0.114 B is the pixel's luma and A its alpha (all
//   premultiplied), s the saturation (0 to 2; 1 keeps the colour, 0 gives grey) and k the
//   luminance range reduction (0 to 1): saturation mixes the colour with its luma, range
//   reduction moves the luma toward mid grey by k and keeps the colour's difference from
//   it. Values beyond the ranges count as their ends; NaN as no change.
// The result keeps the reduced size: whatever shows it stretches it.
class FrostedBlurFilter : public ImageFilter {
 public:
  FrostedBlurFilter(double radius, double saturation, double rangeReduction, int downsampling);
  CGImageRef createImage(CGImageRef image) const override;
  // createImage's result, made from `before` and `made`, what this filter (or one of the
  // same settings) made of `before`, when `image` differs from `before` in some of its
  // rows only (a pressed button on an otherwise unchanged screen): the rows of the result
  // those rows reach are made again, the others copied from `made`. When the two pictures
  // differ in size or layout, or `made` is not that result's size, all is made again.
  CGImageRef createImageUpdating(CGImageRef image, CGImageRef before, CGImageRef made) const;

 private:
  double radius_;
  double saturation_;
  double rangeReduction_;
  int downsampling_;
};

// A polynomial of each pixel's straight colour (r, g, b from 0 to 1): each output channel
// is the sum of its ten coefficients times r, g, b, r², g², b², rg, gb, br and 1, limited
// to 0-1. Alpha is kept.
class ColorCrossPolynomialFilter : public ImageFilter {
 public:
  using Coefficients = std::array<double, 10>;
  ColorCrossPolynomialFilter(const Coefficients& red, const Coefficients& green, const Coefficients& blue);
  CGImageRef createImage(CGImageRef image) const override;

 private:
  std::array<Coefficients, 3> channels_;
};

// Lanczos resampling to width x height pixels, with the kernel sinc(x)·sinc(x/3) for
// |x| < 3: pixel centres map linearly onto the picture's, and when a side shrinks the
// kernel widens by the same factor (so every source pixel counts). The overshoot the
// kernel gives at hard edges is cut to the 0-255 range.
class LanczosResamplingFilter : public ImageFilter {
 public:
  LanczosResamplingFilter(size_t width, size_t height);
  CGImageRef createImage(CGImageRef image) const override;

 private:
  size_t width_;
  size_t height_;
};

}  // namespace sdk
