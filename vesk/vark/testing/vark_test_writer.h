// Test helper: writes Vark documents byte by byte from their layout, for the tests, the
// benchmark and the fuzz seeds. Written out field by field on purpose (not from the
// format header's constants), so that a wrong constant shows up as a failing test.
// Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vark_test {

using Bytes = std::vector<uint8_t>;

// Collects bytes in call order. The multi-byte writers go through u8 with the highest byte first,
// and all the writers return the object itself so that a layout reads as one chain.
class Writer {
 public:
  Writer& u8(uint32_t v) {
    // The cast keeps the low 8 bits, which is why the wider writers shift without masking:
    // u24(0x012345) pushes 01, 23, 45.
    b_.push_back(uint8_t(v));
    return *this;
  }
  Writer& u16(uint32_t v) { return u8(v >> 8).u8(v); }
  Writer& u24(uint32_t v) { return u8(v >> 16).u8(v >> 8).u8(v); }
  Writer& u32(uint32_t v) { return u16(v >> 16).u16(v); }
  Writer& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
  Writer& text(const std::string& s) {
    // The length field holds 16 bits, so a text must stay within 65535 bytes for its length to
    // match what follows.
    u16(uint32_t(s.size()));
    return raw(s);
  }
  Writer& raw(const std::string& s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  Writer& raw(const Bytes& bytes) {
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const Bytes& bytes() const { return b_; }
  size_t size() const { return b_.size(); }

 private:
  Bytes b_;
};

struct Header {
  int version = 16;
  uint32_t width = 320;
  uint32_t height = 2000;
  char kind = 'D';
  uint32_t maxAge = 600;
  std::string title = "Title";
  std::string second = "second";
  std::string urlBase = "http://example.com/";
  std::string pageURL = "http://example.com/page";
  uint8_t flags = 0;
  uint16_t stamp = 0;
  uint32_t dataBase = 0;
};

// The version decides which fields exist. Version 11 has the flags byte but neither stamp nor
// dataBase; version 12 adds both.
inline Bytes HeaderNode(const Header& h) {
  Writer w;
  w.u8(uint32_t(h.version)).u16(h.width).u24(h.height);
  if (h.version < 16) {
    w.u8(uint8_t(h.kind)).u8(0xAB).u8(0xCD).u16(h.maxAge);
  } else {
    w.u16(h.maxAge);
  }
  w.text(h.title).text(h.second).text(h.urlBase).text(h.pageURL);
  if (h.version >= 4) w.u8(h.flags);
  if (h.version >= 12) {
    // The stamp takes two bytes at version 16 and one in versions 12 to 15, where its high byte is
    // dropped.
    if (h.version == 16) {
      w.u16(h.stamp);
    } else {
      w.u8(h.stamp);
    }
    w.u24(h.dataBase);
  }
  return w.bytes();
}

struct Attr {
  uint8_t key;
  std::string value;
};

// Writes the attributes in the given order and keeps duplicate keys, so a test can build a list
// where one key occurs twice. The count is one byte: at most 255 attributes.
inline void Attrs(Writer& w, const std::vector<Attr>& attrs) {
  w.u8(uint32_t(attrs.size()));
  for (const Attr& a : attrs) w.u8(a.key).text(a.value);
}

inline void BoxPart(Writer& w, char tag, int x, int y, int width, int height, uint32_t colour) {
  w.u8(uint8_t(tag)).u16(uint32_t(x)).u24(uint32_t(y)).u16(uint32_t(width)).u24(uint32_t(height)).u32(colour);
}

inline Bytes B(int x, int y, int width, int height, uint32_t colour = 0xFF00FF00) {
  Writer w;
  BoxPart(w, 'B', x, y, width, height, colour);
  return w.bytes();
}

inline Bytes F(int version, int x, int y, char type, uint8_t flags, const std::string& name, const std::string& value,
               uint32_t options = 0, uint16_t font = 7) {
  Writer w;
  BoxPart(w, 'F', x, y, 100, 20, 0);
  w.u8(uint8_t(type)).u8(flags).text(name).text(value).u24(options);
  if (version >= 16) w.u16(font);
  return w.bytes();
}

// Versions 14 and 15 carry both the three extra bytes and the attributes. Below 14 the attrs
// argument is ignored.
inline Bytes I(int version, int x, int y, uint32_t dataOffset, const std::vector<Attr>& attrs = {}) {
  Writer w;
  BoxPart(w, 'I', x, y, 50, 40, 0);
  if (version <= 15) w.u8(1).u8(2).u8(3);
  w.u24(dataOffset);
  if (version >= 14) Attrs(w, attrs);
  return w.bytes();
}

inline Bytes L(uint32_t first, uint32_t last) {
  return Writer().u8('L').u8(0).u8(0).u8(0).u24(first).u24(last).bytes();
}

inline Bytes M(char subtype, const Bytes& data) {
  return Writer().u8('M').u8(uint8_t(subtype)).u24(uint32_t(data.size())).raw(data).bytes();
}

inline Bytes N() { return Writer().u8('N').u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).bytes(); }

inline Bytes S(const Bytes& data) { return Writer().u8('S').u24(uint32_t(data.size())).raw(data).bytes(); }

// The width follows from the text at 8 per byte, so "abcde" gives 40. Below version 16 the font
// shrinks to one byte and attrs is ignored.
inline Bytes T(int version, int x, int y, const std::string& text, uint16_t font = 3,
               const std::vector<Attr>& attrs = {}) {
  Writer w;
  BoxPart(w, 'T', x, y, int(text.size()) * 8, 16, 0xFF000000);
  if (version >= 16) {
    w.u16(font);
    Attrs(w, attrs);
  } else {
    w.u8(font);
  }
  w.text(text);
  return w.bytes();
}

inline Bytes Progress(uint8_t hint) { return Bytes{0xFF, hint}; }

// A record: short form unless asked.
inline Bytes Record(char letter, const Bytes& data, bool longForm = false) {
  Writer w;
  if (longForm) {
    // The top bit of the letter marks the long form: 'D' (0x44) becomes 0xC4. Data over 65535
    // bytes needs this form, as the short length has only 16 bits.
    w.u8(uint8_t(letter) | 0x80).u32(uint32_t(data.size()));
  } else {
    w.u8(uint8_t(letter)).u16(uint32_t(data.size()));
  }
  return w.raw(data).bytes();
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The frame around the records and the nodes (header node first), after `prefix`
// (progress nodes).
inline Bytes Document(const Bytes& records, const Bytes& nodes, const Bytes& prefix = {}) {
  Writer w;
  w.raw(prefix);
  // The total covers both inner length fields but neither itself nor the prefix: no records and 10
  // bytes of nodes give 3 + 0 + 3 + 10 = 16.
  w.u24(uint32_t(3 + records.size() + 3 + nodes.size()));
  w.u24(uint32_t(records.size())).raw(records);
  w.u24(uint32_t(nodes.size())).raw(nodes);
  return w.bytes();
}

// An element record: tag, rectangles, then the version's texts and attributes.
struct Rect {
  int x, y, width, height;
};
// Up to version 12 linkText comes before data and attrs is ignored; from 13 on linkText is ignored
// and the attributes follow data.
inline Bytes Element(int version, char tag, const std::vector<Rect>& rects, const std::string& data,
                     const std::string& linkText = "", const std::vector<Attr>& attrs = {}) {
  Writer w;
  w.u8(uint8_t(tag)).u8(uint32_t(rects.size()));
  for (const Rect& r : rects) w.u16(uint32_t(r.x)).u24(uint32_t(r.y)).u16(uint32_t(r.width)).u24(uint32_t(r.height));
  if (version <= 12) {
    w.text(linkText).text(data);
  } else {
    w.text(data);
    Attrs(w, attrs);
  }
  return w.bytes();
}

}  // namespace vark_test
