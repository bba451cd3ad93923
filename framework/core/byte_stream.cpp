/*
 * Serialises values into a growing little-endian buffer and reads them back from a fixed buffer
 * through a cursor. Integers and doubles are byte-swapped only on big-endian hosts. Texts and byte
 * arrays carry a 32-bit byte count first, and lists carry a 32-bit element count. The reader
 * checks each read against remaining(). The first failure sets failed_, and every later raw read
 * then fails too, so a record read stops advancing at its first short field.
 */
#include "byte_stream.h"

#include <QtEndian>
#include <cstring>

namespace qv {

void ByteWriter::writeRaw(const void* data, qsizetype size) {
  buffer_.append(static_cast<const char*>(data), size);
}

void ByteWriter::writeI32(int32_t v) {
  const int32_t le = qToLittleEndian(v);
  writeRaw(&le, 4);
}

void ByteWriter::writeI64(int64_t v) {
  const int64_t le = qToLittleEndian(v);
  writeRaw(&le, 8);
}

void ByteWriter::writeDouble(double v) {
  uint64_t bits;
  // The double's bit pattern is copied into an integer so the same 8-byte little-endian swap
  // applies to it.
  std::memcpy(&bits, &v, 8);
  const uint64_t le = qToLittleEndian(bits);
  writeRaw(&le, 8);
}

void ByteWriter::writeText(const QString& text) {
  if (text.isEmpty()) {
    writeI32(0);
    return;
  }
  // The count is in bytes and includes the terminating zero unit: "ab" gives (2 + 1) * 2 = 6.
  writeI32(static_cast<int32_t>((text.size() + 1) * 2));
  for (QChar c : text) {
    const uint16_t le = qToLittleEndian(c.unicode());
    writeRaw(&le, 2);
  }
  const uint16_t zero = 0;
  writeRaw(&zero, 2);
}

void ByteWriter::writeTextList(const QStringList& list) {
  writeI32(static_cast<int32_t>(list.size()));
  for (const QString& t : list) writeText(t);
}

void ByteWriter::writeBytes(const QByteArray& bytes) {
  writeI32(static_cast<int32_t>(bytes.size()));
  buffer_.append(bytes);
}

bool ByteReader::readRaw(void* out, qsizetype size) {
  if (failed_ || size > remaining()) return fail();
  std::memcpy(out, data_.constData() + pos_, static_cast<size_t>(size));
  pos_ += size;
  return true;
}

bool ByteReader::readI32(int32_t& v) {
  int32_t le;
  if (!readRaw(&le, 4)) return false;
  v = qFromLittleEndian(le);
  return true;
}

bool ByteReader::readI64(int64_t& v) {
  int64_t le;
  if (!readRaw(&le, 8)) return false;
  v = qFromLittleEndian(le);
  return true;
}

bool ByteReader::readDouble(double& v) {
  uint64_t le;
  if (!readRaw(&le, 8)) return false;
  const uint64_t bits = qFromLittleEndian(le);
  std::memcpy(&v, &bits, 8);
  return true;
}

bool ByteReader::readText(QString& text) {
  text.clear();
  int32_t n = 0;
  if (!readI32(n)) return false;
  // The count is checked against the bytes left, so a damaged count fails instead of reading past
  // the end of the buffer.
  if (n < 0 || n > remaining()) return fail();
  const qsizetype units = n / 2;
  QString value;
  value.reserve(units);
  for (qsizetype i = 0; i < units; ++i) {
    const auto* p = reinterpret_cast<const uchar*>(data_.constData() + pos_ + i * 2);
    const char16_t u = static_cast<char16_t>(p[0] | (p[1] << 8));
    if (u == 0) break;  // the characters end at the first zero unit
    value.append(QChar(u));
  }
  // The cursor skips all n bytes even when a zero unit ended the characters early, so the next
  // field starts after the whole count.
  pos_ += n;
  text = value;
  return true;
}

bool ByteReader::readTextList(QStringList& list) {
  list.clear();
  int32_t m = 0;
  if (!readI32(m)) return false;
  // A negative count runs no iteration and yields an empty list with success.
  for (int32_t i = 0; i < m; ++i) {
    QString t;
    if (!readText(t)) return false;
    list.append(t);
  }
  return true;
}

bool ByteReader::readBytes(QByteArray& bytes) {
  int32_t n = 0;
  if (!readI32(n)) return false;
  if (n < 0 || n > remaining()) {
    bytes.clear();
    return fail();
  }
  bytes = data_.mid(pos_, n);
  pos_ += n;
  return true;
}

}  // namespace qv
