// ZVPageStateSerializer: the state of a page's form inputs, read and written through the
// page script's __zarvo.PageState, so that an entry shown again gets its inputs back.
//
// Main thread only.
#pragma once

#include <string>

namespace sdk {
class WebView;
}

namespace zarvo {

class ZVPageStateSerializer {
 public:
  // The page query for the inputs, one of the web view's page facts.
  static constexpr char kReadScript[] = "__zarvo.PageState.readFormsState()";
  // The page script's text for the inputs as of the page's last event; empty when the page
  // answers nothing.
  static std::string serialize(sdk::WebView* webView);
  // Hands the text to the page script as a string literal, whatever it holds (without
  // waiting for the page).
  static void restore(sdk::WebView* webView, const std::string& state);
};

}  // namespace zarvo
