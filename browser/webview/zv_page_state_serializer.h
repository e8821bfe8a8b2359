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
  // The page script's text for the inputs; empty when the page answers nothing.
  static std::string serialize(sdk::WebView* webView);
  // Hands the text to the page script as a string literal, whatever it holds.
  static void restore(sdk::WebView* webView, const std::string& state);
};

}  // namespace zarvo
