#include "web_response.h"

#include "text_util.h"

namespace {
// "Name: value" → trimmed value when the line's name equals `name` (ASCII case ignored).
bool headerValueOf(const QString& line, const QString& name, QString& value) {
  const qsizetype colon = line.indexOf(QLatin1Char(':'));
  if (colon < 0) return false;
  const QString lineName = qv::trimBoth(line.left(colon));
  if (lineName.size() != name.size() || !qv::startsWithNoCase(lineName, name)) return false;
  value = qv::trimBoth(line.mid(colon + 1));
  return true;
}
}  // namespace

void rg_WangYeFangWenXiangYingLei::parseHeaderLines() {
  cookies.clear();
  redirectUrl.clear();
  location.clear();
  contentType.clear();
  for (const QString& line : headerLines) {
    QString value;
    if (qv::startsWithNoCase(line, QStringLiteral("HTTP/"))) {
      // A new response block: single-header texts describe the last block only.
      location.clear();
      contentType.clear();
    } else if (headerValueOf(line, QStringLiteral("Set-Cookie"), value)) {
      cookies.append(value);
    } else if (headerValueOf(line, QStringLiteral("Location"), value)) {
      redirectUrl = value;
      location = value;
    } else if (headerValueOf(line, QStringLiteral("Content-Type"), value)) {
      contentType = value;
    }
  }
}
