// Test helper: pages of element records and form fields for the document engine and
// the natives over it, written as Vark documents. Header-only; for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vesk/vark/testing/vark_test_writer.h"

namespace nvx_test {

// A page of element records (in an 'S' node, listed by an 'L' node) and form fields;
// element ids and field offsets are node offsets.
struct PageBuilder {
  vark_test::Bytes header = vark_test::HeaderNode(vark_test::Header{});
  std::vector<vark_test::Bytes> elements;
  std::vector<vark_test::Bytes> fields;
  vark_test::Bytes trailing;  // data after the fields, in an 'S' node (option lists)

  // Element ids in the order added.
  std::vector<int32_t> ids;

  int32_t ElementsStart() const { return int32_t(header.size()) + 4; }

  vark_test::Bytes Build() {
    using vark_test::Bytes;
    Bytes all;
    for (const Bytes& e : elements) all.insert(all.end(), e.begin(), e.end());
    int32_t first = ElementsStart();
    ids.clear();
    int32_t at = first;
    for (const Bytes& e : elements) {
      ids.push_back(at);
      at += int32_t(e.size());
    }
    Bytes nodes = vark_test::Join(
        {header, vark_test::S(all), vark_test::L(uint32_t(first), uint32_t(ids.empty() ? first : ids.back()))});
    for (const Bytes& f : fields) nodes.insert(nodes.end(), f.begin(), f.end());
    if (!trailing.empty()) {
      Bytes data = vark_test::S(trailing);
      nodes.insert(nodes.end(), data.begin(), data.end());
    }
    return vark_test::Document({}, nodes);
  }
  // Makes the elements one 'I' element per field, pointing at it (the i-th 100x20 at
  // y = 30 i): after Build(), ids are the fields' element ids in field order.
  void PointAtFields() {
    auto input = [](size_t i, uint32_t field) {
      vark_test::Bytes offset = vark_test::Writer().u24(field).bytes();
      return vark_test::Element(16, 'I', {{0, int(30 * i), 100, 20}}, std::string(offset.begin(), offset.end()));
    };
    size_t elementsSize = 0;
    for (size_t i = 0; i < fields.size(); ++i) elementsSize += input(i, 0).size();
    elements.clear();
    for (size_t i = 0; i < fields.size(); ++i) elements.push_back(input(i, uint32_t(FieldOffset(i, elementsSize))));
  }
  // The node offset the next field will have, once the elements are known.
  int32_t FieldOffset(size_t index, size_t elementsSize) const {
    int32_t at = int32_t(header.size()) + 4 + int32_t(elementsSize) + int32_t(vark_test::L(0, 0).size());
    for (size_t i = 0; i < index; ++i) at += int32_t(fields[i].size());
    return at;
  }
};

}  // namespace nvx_test
