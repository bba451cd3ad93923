/*
 * Provides case-insensitive search and comparison for ASCII letters only, trimming of low control
 * characters, spaces and the ideographic space, a byte-buffer splitter, and thin encoding
 * wrappers. startsWithNoCase and equalsNoCase both reduce to findNoCase at position 0 after a
 * length check.
 */
#include "text_util.h"

namespace qv {

namespace {
char16_t asciiLower(char16_t c) {
  // Only A to Z shift, by 32 to a to z; accented and full-width letters compare exactly.
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}
}  // namespace

qsizetype findNoCase(const QString& hay, const QString& needle, qsizetype from) {
  if (from < 0) from = 0;
  const qsizetype n = needle.size();
  // When the needle is longer than the rest of hay, last is negative and the loop never runs,
  // giving -1. An empty needle matches at from whenever from is no greater than hay's size.
  const qsizetype last = hay.size() - n;
  for (qsizetype i = from; i <= last; ++i) {
    qsizetype k = 0;
    while (k < n && asciiLower(hay[i + k].unicode()) == asciiLower(needle[k].unicode())) ++k;
    if (k == n) return i;
  }
  return -1;
}

bool startsWithNoCase(const QString& text, const QString& prefix) {
  // Cutting text to the prefix length leaves position 0 as the only possible match, so this is an
  // exact prefix test.
  return text.size() >= prefix.size() && findNoCase(text.left(prefix.size()), prefix) == 0;
}

bool equalsNoCase(const QString& a, const QString& b) {
  return a.size() == b.size() && findNoCase(a, b) == 0;
}

bool isPlainFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name)
    if (c == u'/' || c == u'\\' || c.unicode() == 0) return false;
  return true;
}

bool isTrimmedChar(QChar c) { return c.unicode() <= 32 || c.unicode() == 0x3000; }

QString trimLeft(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && isTrimmedChar(text[i])) ++i;
  return text.mid(i);
}

QString trimRight(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && isTrimmedChar(text[end - 1])) --end;
  return text.left(end);
}

QString trimBoth(const QString& text) { return trimLeft(trimRight(text)); }

QList<QByteArray> splitBytes(const QByteArray& data, const QByteArray& separator) {
  QList<QByteArray> parts;
  const qsizetype sepLen = separator.size();
  if (sepLen <= 0) return parts;
  qsizetype partStart = 0;
  qsizetype pos = 0;
  // Matches never overlap, because scanning resumes past the separator. For example, "a,,b" split
  // on "," gives "a", "", "b", and "a," gives "a", "".
  while (pos <= data.size() - sepLen) {
    if (memcmp(data.constData() + pos, separator.constData(), static_cast<size_t>(sepLen)) == 0) {
      parts.append(data.mid(partStart, pos - partStart));
      pos += sepLen;
      partStart = pos;
    } else {
      ++pos;
    }
  }
  parts.append(data.mid(partStart));
  return parts;
}

QByteArray utf16leBytes(const QString& text) {
  QByteArray out;
  out.reserve(text.size() * 2);
  for (QChar c : text) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

QByteArray toUtf8(const QString& text) { return text.toUtf8(); }
QString fromUtf8(const QByteArray& bytes) { return QString::fromUtf8(bytes); }
QByteArray toLocalCodePage(const QString& text) { return text.toLocal8Bit(); }
QString fromLocalCodePage(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

}  // namespace qv
