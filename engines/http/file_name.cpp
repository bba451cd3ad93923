// The download's file name: Content-Disposition (extended form first), then the address,
// then the clock; always reduced to a name directly inside the save folder.
#include <QDateTime>
#include <algorithm>
#include <QTimeZone>

#include "curl_transfer.h"
#include "http_engine.h"
#include "text_util.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent and "+" decoding, applied only when the text holds at least one valid escape.
QString decodeName(const QString& text) {
  const QByteArray in = text.toUtf8();
  const qsizetype n = in.size();
  bool anyEscape = false;
  for (qsizetype i = 0; i + 2 < n; ++i) {
    if (in[i] == '%' && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
      anyEscape = true;
      break;
    }
  }
  if (!anyEscape) return text;
  QByteArray out;
  out.reserve(n);
  for (qsizetype i = 0; i < n; ++i) {
    const char c = in[i];
    if (c == '+') {
      out.append(' ');
    } else if (c == '%' && i + 2 < n && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
      out.append(static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2])));
      i += 2;
    } else {
      out.append(c);  // a stray "%" stays as it is
    }
  }
  return QString::fromUtf8(out);
}

QString cutAtFirst(const QString& text, QChar c) {
  const qsizetype at = text.indexOf(c);
  return at < 0 ? text : text.left(at);
}

}  // namespace

QString fitFileName(const QString& name, qsizetype maxBytes) {
  if (name.toUtf8().size() <= maxBytes) return name;
  const qsizetype dot = name.lastIndexOf(u'.');
  QString extension = dot > 0 ? name.mid(dot) : QString();
  if (extension.toUtf8().size() >= maxBytes) extension.clear();
  QString stem = extension.isEmpty() ? name : name.left(dot);
  const qsizetype room = maxBytes - extension.toUtf8().size();
  // Drop whole code points (a surrogate pair together) until the stem fits.
  qsizetype bytes = stem.toUtf8().size();
  while (!stem.isEmpty() && bytes > room) {
    qsizetype cut = 1;
    if (stem.size() >= 2 && stem.back().isLowSurrogate() && stem.at(stem.size() - 2).isHighSurrogate()) cut = 2;
    bytes -= stem.right(cut).toUtf8().size();
    stem.chop(cut);
  }
  return stem + extension;
}

namespace {

QString makeClockName() {
  // Seconds since 1970 from the local time less the zone's standard offset.
  const QDateTime now = QDateTime::currentDateTime();
  const QTimeZone zone = QTimeZone::systemTimeZone();
  const qint64 ms = now.toMSecsSinceEpoch() +
                    1000LL * (now.offsetFromUtc() - zone.standardTimeOffset(now));
  const auto seconds = static_cast<quint32>((ms + 500) / 1000);
  return QString::number(seconds, 16).toUpper() + QStringLiteral(".html");
}

}  // namespace

QString rg_CurlChuanShuLei::getFileName() const { return fileNameFrom(headerLines, getEffectiveUrl()); }

QString rg_CurlChuanShuLei::fileNameFrom(const QStringList& lines, const QString& effectiveUrl) const {
  QString name;
  bool found = false;
  for (const QString& line : lines) {
    if (!qv::startsWithNoCase(line, QStringLiteral("Content-Disposition"))) continue;
    const QString disposition = qv::trimRight(line);
    static const QString kExtended = QStringLiteral("filename*=UTF-8''");
    static const QString kPlain = QStringLiteral("filename=");
    qsizetype at = qv::findNoCase(disposition, kExtended);
    if (at >= 0) {
      QString value = disposition.mid(at + kExtended.size());
      value = cutAtFirst(cutAtFirst(value, u';'), u'"');
      name = QString::fromUtf8(unescapeToBytes(value));
      found = true;
    } else if ((at = qv::findNoCase(disposition, kPlain)) >= 0) {
      QString value = disposition.mid(at + kPlain.size());
      if (value.startsWith(u'"')) value.remove(0, 1);
      value = cutAtFirst(cutAtFirst(value, u';'), u'"');
      name = decodeName(value);
      found = true;
    }
    break;  // only the first disposition line counts
  }
  if (!found) {
    QString tail = effectiveUrl;
    const qsizetype slash = tail.lastIndexOf(u'/');
    if (slash >= 0) tail = tail.mid(slash + 1);
    tail = cutAtFirst(tail, u'?');
    if (!tail.isEmpty()) {
      name = decodeName(tail);
      found = true;
    }
  }
  if (!found) {
    if (clockName_.isEmpty()) clockName_ = makeClockName();
    name = clockName_;
  }
  // Only a name directly inside the save folder.
  const qsizetype sep = std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u'/'));
  if (sep >= 0) name = name.mid(sep + 1);
  // Names no Linux path can hold (a NUL would cut every C call there) go the way of "." and "..".
  if (name == QStringLiteral(".") || name == QStringLiteral("..") || name.contains(QChar(u'\0'))) {
    if (clockName_.isEmpty()) clockName_ = makeClockName();
    name = clockName_;
  }
  // Longer than a Linux file name may be (the original platform counts 255 UTF-16 units).
  return fitFileName(name, kMaxFileNameBytes);
}
