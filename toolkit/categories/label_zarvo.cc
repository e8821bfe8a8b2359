#include "toolkit/categories/label_zarvo.h"

#include <string>

#include "toolkit/categories/view_zarvo.h"

namespace zarvo {

void sizeToFitWidth(sdk::Label& label, sdk::CGFloat width) {
  const std::string text = label.text();
  label.setText(text);
  label.sizeToFit();
  if (boundsWidth(label) <= width) return;
  if (boundsWidth(label) < 2 * width) {
    // Stepped in single precision, which gives exactly the five values -0.1 to -0.5.
    for (float kern = -0.1f; kern >= -0.5f; kern -= 0.1f) {
      label.setAttributedText({{text, nullptr, nullptr, kern, 0}});
      label.sizeToFit();
      if (boundsWidth(label) <= width) return;
    }
    label.setText(text);
  }
  setBoundsWidth(label, width);
}

}  // namespace zarvo
