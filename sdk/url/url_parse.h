// Where each component lies in a canonical URL spec.
#pragma once

namespace url {

// A range of the URL text; len -1 means the component is absent (an empty but present
// component, such as the empty query of "http://a/?", has len 0).
struct Component {
  Component() : begin(0), len(-1) {}
  Component(int b, int l) : begin(b), len(l) {}
  int end() const { return begin + len; }
  bool is_valid() const { return len != -1; }
  bool is_nonempty() const { return len > 0; }
  void reset() {
    begin = 0;
    len = -1;
  }
  bool operator==(const Component& o) const { return begin == o.begin && len == o.len; }

  int begin;
  int len;
};

struct Parsed {
  Component scheme;    // without the ':'
  Component username;
  Component password;
  Component host;      // with the brackets of an IPv6 address
  Component port;
  Component path;
  Component query;     // without the '?'
  Component ref;       // without the '#'
};

}  // namespace url
