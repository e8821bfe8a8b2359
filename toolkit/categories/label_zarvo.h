// UILabel(Zarvo): a one-line label fitted to a width, its letters tightened a little
// before its width is cut.
//
// Main thread only.
#pragma once

#include "sdk/uikit/label.h"

namespace zarvo {

// Sizes the label to its text (any runs and kerning of an earlier call are dropped: the
// text is set again as plain text). A text wider than `width` but narrower than twice
// that is kerned tighter, -0.1 to -0.5 points in steps of 0.1, until it fits; a text that
// still does not fit goes back to plain text and the bounds width becomes `width`, the
// label's line-break mode cutting what does not fit.
void sizeToFitWidth(sdk::Label& label, sdk::CGFloat width);

}  // namespace zarvo
