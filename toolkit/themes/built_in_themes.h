// The built-in themes: 21 theme classes, each with a fixed name, the author text
// "IDS_DEFAULT_THEME_AUTHOR", a bundle thumbnail and its own built-in skin class. The phone
// offers 18 of them and the tablet 13, in the orders of one table (built_in_themes.cc);
// "Brisa2" and "Calyx4" are in neither list.
//
// Every object of a theme class shares one skin object, made on the first request and kept
// for the process, so switching themes never rebuilds a skin.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "toolkit/themes/built_in_skins.h"
#include "toolkit/themes/theme.h"

enum class BuiltInThemeList { Phone, Tablet };

class BuiltInTheme : public Theme {
 public:
  // An object of the theme class that uses the skin class `skin`.
  explicit BuiltInTheme(BuiltInSkinId skin);

  // A new object of the default theme's class ("Geometric").
  static std::shared_ptr<BuiltInTheme> makeDefault();
  // New objects of every theme class of the list, in its order, except that `first` (an
  // object of the default class, which heads both lists) stands in its place.
  static std::vector<std::shared_ptr<Theme>> makeList(BuiltInThemeList list, std::shared_ptr<Theme> first);

  BuiltInSkinId skinId() const { return skin_; }
  // The bundle picture the table names, read and decoded on the first request: the themes
  // are all made whenever the current one is looked up by name, while their pictures only
  // show in the theme gallery.
  const std::shared_ptr<sdk::Image>& thumbnail() const override;
  // The one skin object of this theme class.
  std::shared_ptr<Skin> skin() const override;

  // Tests: forget the skin objects, as a new process would.
  static void forgetSkinsForTesting();

 private:
  BuiltInSkinId skin_;
  mutable std::shared_ptr<sdk::Image> thumbnail_;
  mutable bool thumbnailRead_ = false;
};

// Every thumbnail name of the table, exactly as the themes name them.
std::span<const char* const> BuiltInThemeThumbnailNames();
