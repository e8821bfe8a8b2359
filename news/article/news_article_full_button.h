// NewsArticleFullButton: the link to the full article that a rendered article page may
// carry, as the page reported it: where it sits on the page picture and how its title is
// aligned there.
#pragma once

#include <string>

#include "sdk/graphics/geometry.h"

struct NewsArticleFullButton {
  std::string title;
  // Below 0.5 the title is aligned left, above 0.5 right, at 0.5 centred.
  double alignment = 0.5;
  // In the page picture's coordinates, points.
  sdk::CGRect bounds = sdk::CGRectZero;
};
