/*
 * Cuts text at separators found by a case-insensitive search; a missing separator gives an empty
 * result.
 */
#include "text_cut.h"

#include "text_util.h"

QString textBetween(const QString& text, const QString& opening, const QString& closing) {
  const qsizetype open = qv::findNoCase(text, opening);
  if (open < 0) return {};
  const qsizetype start = open + opening.size();
  const qsizetype close = qv::findNoCase(text, closing, start);
  if (close < 0) return {};
  return text.mid(start, close - start);
}

QString textBeforeLast(const QString& text, const QString& separator) {
  if (separator.isEmpty()) return {};
  qsizetype last = -1;
  // Each search restarts one past the last hit, so overlapping hits count: "aaa" with "aa" gives
  // "a".
  for (qsizetype at = qv::findNoCase(text, separator); at >= 0; at = qv::findNoCase(text, separator, at + 1))
    last = at;
  return last < 0 ? QString() : text.left(last);
}
