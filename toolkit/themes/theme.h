// A theme: what the user picks in the theme gallery. A name (its identity), an author, a
// thumbnail for the gallery and the skin it gives every view. Built-in themes and installed
// theme packages are its subclasses.
//
// Main thread only.
#pragma once

#include <compare>
#include <memory>
#include <string>

#include "sdk/uikit/image.h"

class Skin;

class Theme {
 public:
  // Images do not change once made, so the thumbnail is kept as given.
  Theme(std::string name, std::string author, std::shared_ptr<sdk::Image> thumbnail)
      : name_(std::move(name)), author_(std::move(author)), thumbnail_(std::move(thumbnail)) {}
  virtual ~Theme() = default;
  Theme(const Theme&) = delete;
  Theme& operator=(const Theme&) = delete;

  const std::string& name() const { return name_; }
  const std::string& author() const { return author_; }
  // A kind of theme may read its picture when first asked for it rather than when made.
  virtual const std::shared_ptr<sdk::Image>& thumbnail() const { return thumbnail_; }
  // Each kind of theme answers its own; a plain Theme has none.
  virtual std::shared_ptr<Skin> skin() const { return nullptr; }

  // Themes are the same theme when their names are equal, exactly, whatever their kind.
  bool operator==(const Theme& other) const { return name_ == other.name_; }
  // Ordered by the plain byte order of their names.
  std::strong_ordering compare(const Theme& other) const { return name_ <=> other.name_; }

 private:
  std::string name_;
  std::string author_;
  std::shared_ptr<sdk::Image> thumbnail_;
};
