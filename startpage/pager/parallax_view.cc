#include "startpage/pager/parallax_view.h"

#include <cmath>
#include <cstdlib>

#include "sdk/uikit/device.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/screen.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

// Each layer made takes the next number; the seed comes from it, not from the layer's
// address, so that the scattering repeats from run to run.
unsigned NextSeed() {
  static unsigned created = 0;
  // Odd multiples of a large constant keep neighbouring numbers far apart as seeds.
  return ++created * 2654435761u;
}

// The generator's result as a fraction of its range, 0 <= value < 1.
float Fraction(unsigned* state) { return static_cast<float>(rand_r(state)) * 0x1p-31f; }

// Where a copy's corner lies on a field of length `length` (single precision, as the
// positions are computed): the base place moved by `shift`, brought back into 0 ... length.
float Wrapped(float length, float base, float shift) {
  return std::fmod(length + std::fmod(length * base - shift, length), length);
}

}  // namespace

ParallaxView::ParallaxView(const sdk::CGRect& frame, const std::shared_ptr<sdk::Image>& image, float count)
    : sdk::View(frame), seed_(NextSeed()) {
  if (sdk::Device::current().idiom != sdk::UserInterfaceIdiom::Pad) {
    const sdk::CGRect screen = sdk::Screen::mainScreen()->bounds();
    count *= static_cast<float>(screen.size.width * screen.size.height) / kReferenceArea;
  }
  const long copies = std::lround(std::roundf(count));
  for (long i = 0; i < copies; ++i) addSubview(std::make_shared<sdk::ImageView>(image));
}

sdk::CGSize ParallaxView::fieldSize() {
  if (std::shared_ptr<sdk::View> root = ApplicationZarvo::rootView()) return root->bounds().size;
  return sdk::Screen::mainScreen()->bounds().size;
}

void ParallaxView::setOffset(sdk::CGPoint offset) {
  if (offset.x == offset_.x && offset.y == offset_.y) return;
  offset_ = offset;
  offsetX_ = static_cast<float>(offset.x);
  offsetY_ = static_cast<float>(offset.y);
  zarvo::layoutNow(*this);
}

void ParallaxView::layoutSubviews() {
  ++layoutCount_;
  const sdk::CGSize field = fieldSize();
  unsigned state = seed_;
  for (const std::shared_ptr<sdk::View>& copy : subviews()) {
    const sdk::CGSize size = copy->bounds().size;
    const float w = static_cast<float>(field.width + size.width);
    const float h = static_cast<float>(field.height + size.height);
    const float r1 = Fraction(&state);
    const float r2 = Fraction(&state);
    if (!(w > 0) || !(h > 0)) continue;
    const float x = Wrapped(w, r1, speed_ * offsetX_);
    const float y = Wrapped(h, r2, speed_ * offsetY_);
    copy->setCenter(sdk::CGPointMake(x - size.width / 2, y - size.height / 2));
  }
}
