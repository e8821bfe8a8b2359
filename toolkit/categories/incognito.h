// Incognito: what every view with a private-browsing look answers. Owners pass the private
// state down through it; a view changes its look only when the value changes.
//
// Main thread only.
#pragma once

namespace zarvo {

class Incognito {
 public:
  virtual ~Incognito() = default;
  virtual bool isIncognito() const = 0;
  virtual void setIncognito(bool incognito) = 0;
};

}  // namespace zarvo
