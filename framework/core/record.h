#pragma once
// One declarative member list per record drives stream write, stream read and to-text.
// A record declares:
//   static constexpr const char* kTextName = "...";   // name in the to-text header
//   template <class Self, class V> static void members(Self& s, V&& v) {
//     v("label", s.member); v(nullptr, s.unlabelled); ... }
// Self is the record or the const record, so one list serves reading and writing.
// Copying is the C++ copy of all members.
#include <QString>

#include "byte_stream.h"

namespace qv {

namespace detail {
struct MemberWriter {
  ByteWriter& w;
  void operator()(const char*, const int32_t& v) { w.writeI32(v); }
  void operator()(const char*, const int64_t& v) { w.writeI64(v); }
  void operator()(const char*, const double& v) { w.writeDouble(v); }
  void operator()(const char*, const QString& v) { w.writeText(v); }
  void operator()(const char*, const QStringList& v) { w.writeTextList(v); }
  void operator()(const char*, const QByteArray& v) { w.writeBytes(v); }
  template <std::size_t N>
  void operator()(const char*, const FixedBytes<N>& v) { w.writeRaw(v.data(), N); }
};

struct MemberReader {
  ByteReader& r;
  // Once the stream failed, numbers keep their values; texts and lists are still emptied.
  void operator()(const char*, int32_t& v) { r.readI32(v); }
  void operator()(const char*, int64_t& v) { r.readI64(v); }
  void operator()(const char*, double& v) { r.readDouble(v); }
  void operator()(const char*, QString& v) { r.readText(v); }
  void operator()(const char*, QStringList& v) { r.readTextList(v); }
  void operator()(const char*, QByteArray& v) {
    if (!r.failed()) r.readBytes(v);
  }
  template <std::size_t N>
  void operator()(const char*, FixedBytes<N>& v) {
    FixedBytes<N> tmp;
    if (r.readRaw(tmp.data(), N)) v = tmp;
  }
};

struct LabelCollector {
  QString out;
  int count = 0;
  template <class T>
  void operator()(const char* label, const T&) {
    if (!label) return;
    ++count;
    out += QString::number(count) + QStringLiteral(". ") + QString::fromUtf8(label) +
           QStringLiteral(": \r\n");
  }
};
}  // namespace detail

template <class Record>
void writeRecord(const Record& rec, ByteWriter& w) {
  detail::MemberWriter mw{w};
  Record::members(rec, mw);
}

template <class Record>
void readRecord(Record& rec, ByteReader& r) {
  detail::MemberReader mr{r};
  Record::members(rec, mr);
}

// objectToBytes / bytesToObject: the record alone, nothing before or after it.
template <class Record>
QByteArray objectToBytes(const Record& rec) {
  ByteWriter w;
  writeRecord(rec, w);
  return w.bytes();
}

template <class Record>
bool bytesToObject(Record& rec, const QByteArray& bytes) {
  ByteReader r(bytes);
  readRecord(rec, r);
  return !r.failed();
}

// "<Name> 总共 N 个成员:\r\n" then "k. label: \r\n" per labelled member (no values).
template <class Record>
QString recordToText(const Record& rec) {
  detail::LabelCollector c;
  Record::members(rec, c);
  return QStringLiteral("<") + QString::fromUtf8(Record::kTextName) + QStringLiteral("> 总共 ") +
         QString::number(c.count) + QStringLiteral(" 个成员:\r\n") + c.out;
}

}  // namespace qv
