#pragma once
// The small record the aria2 wrapper carries. Nothing reads or writes its members; it only takes part in
// copying, comparing and streaming.
#include <QString>
#include <cstdint>

#include "record.h"

class rg_n1342 {
 public:
  static constexpr const char* kClassName = "Orvik.rg_n1342";
  static constexpr const char* kTextName = "rg_n1342";

  QString text1;
  QString text2;
  QString text3;
  QString text4;
  int32_t number = 0;

  template <class Self, class V>
  static void members(Self& s, V&& v) {
    v(nullptr, s.text1);
    v(nullptr, s.text2);
    v(nullptr, s.text3);
    v(nullptr, s.text4);
    v(nullptr, s.number);
  }

  void reset() { *this = rg_n1342{}; }
  bool equals(const rg_n1342& other) const { return this == &other; }
  void writeTo(qv::ByteWriter& w) const { qv::writeRecord(*this, w); }
  void readFrom(qv::ByteReader& r) { qv::readRecord(*this, r); }
};
