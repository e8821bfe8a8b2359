// Toast: a short message centred on the root view on a glass panel. It takes no touches
// and closes by itself two seconds after it opens, also while the user drags or scrolls;
// one opened during the launch, before the window has shown its first screen, stays two
// seconds from that screen on. Toast::toast shows one; every live toast is held by a
// class-wide list from its making until it leaves the window, and when one leaves, the
// oldest listed toast that is not open (one whose fade-out began) is shown again shortly
// after.
//
// The text breaks into lines between words only: a word wider than a line (an address)
// is cut to what fits, with "…" at its end, rather than broken between two characters.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/label.h"
#include "toolkit/popups/popup_view.h"

namespace zarvo {

// How long a toast stays open, and how long after a toast left its window the oldest
// listed one is offered the screen again.
inline constexpr double kToastDuration = 2.0;
inline constexpr double kToastReopenDelay = 0.4;
// Seconds between the glass's refreshes while a toast is shown.
inline constexpr double kToastGlassUpdateRate = 0.1;
// The text wraps at the screen's shorter side less this.
inline constexpr sdk::CGFloat kToastScreenMargin = 30;

class Toast : public PopupView {
 public:
  // A new toast of the text, listed and opened centred. The caller may drop it.
  static std::shared_ptr<Toast> toast(const std::string& text);
  // The listed toasts, oldest first.
  static const std::vector<std::shared_ptr<Toast>>& liveToasts();

  explicit Toast(const std::string& text);
  ~Toast() override;

  const char* className() const override { return "Toast"; }

  const std::shared_ptr<sdk::Label>& label() const { return label_; }
  // The text as it was given (the label's may have words cut).
  const std::string& text() const { return text_; }

  // The text wrapped so that, with the content inset, the toast is no wider than the
  // screen's shorter side less kToastScreenMargin, nor than its container allows.
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  // Opens, then closes kToastDuration later (a new timer in place of the last one), the
  // time counted from the first screen when the launch still awaits it.
  void open() override;
  void didMoveToWindow() override;

 private:
  void startTimer();

  std::string text_;
  std::shared_ptr<sdk::Label> label_;
  std::shared_ptr<sdk::Timer> timer_;
};

// The text with each word (a piece between two line-break opportunities) that is wider
// than `width` in the font cut to the most of it that fits with "…" after it, so that
// a label of that width breaks its lines between words only.
std::string ToastTextFittingWords(const std::string& text, const std::shared_ptr<sdk::Font>& font, sdk::CGFloat width);

}  // namespace zarvo
