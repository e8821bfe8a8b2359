// NewsScrollView: the feed's scrolling surface, a table of one row as tall as the feed,
// with the tiles, the spinner and the error label as its subviews. Its hit test skips
// what cannot take a touch now: hidden views, views without user interaction, nearly
// transparent ones and views still animating (a tile fading in), so the touch reaches
// the view below or the feed itself.
//
// Main thread only.
#pragma once

#include "sdk/uikit/table_view.h"

class NewsScrollView : public sdk::TableView {
 public:
  explicit NewsScrollView(const sdk::CGRect& frame);

  const char* className() const override { return "NewsScrollView"; }
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;
};
