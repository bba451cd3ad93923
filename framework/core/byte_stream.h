#pragma once
// The object model's stream form: members in declared order, little-endian, no padding.
// A text is a 32-bit byte count, then its UTF-16LE units with one terminating zero unit;
// an empty text is the count 0 and no bytes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace qv {

class ByteWriter {
 public:
  void writeRaw(const void* data, qsizetype size);
  void writeI32(int32_t v);
  void writeI64(int64_t v);
  void writeDouble(double v);
  void writeText(const QString& text);
  void writeTextList(const QStringList& list);
  void writeBytes(const QByteArray& bytes);  // count, then the bytes
  const QByteArray& bytes() const { return buffer_; }

 private:
  QByteArray buffer_;
};

// Reads from a memory buffer; once failed, every later read fails (texts and lists
// are still emptied, other fields keep their values).
class ByteReader {
 public:
  explicit ByteReader(QByteArray data) : data_(std::move(data)) {}
  bool readRaw(void* out, qsizetype size);
  bool readI32(int32_t& v);
  bool readI64(int64_t& v);
  bool readDouble(double& v);
  bool readText(QString& text);
  bool readTextList(QStringList& list);
  bool readBytes(QByteArray& bytes);
  bool failed() const { return failed_; }
  qsizetype remaining() const { return data_.size() - pos_; }

 private:
  bool fail() { failed_ = true; return false; }
  QByteArray data_;
  qsizetype pos_ = 0;
  bool failed_ = false;
};

// Fixed-size byte fields (tags) inside records.
template <std::size_t N>
using FixedBytes = std::array<char, N>;

}  // namespace qv
