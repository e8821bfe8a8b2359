/*
 * Serves the skin from a function-local static, which C++ initialises once, at the first call.
 */
#include "themes/theme_model_stand_in.h"

#include "themes/skin.h"

std::shared_ptr<Skin> ThemeModelStandIn::currentSkin() {
  static const std::shared_ptr<Skin> skin = DefaultSkin::make<DefaultSkin>();
  return skin;
}
