#pragma once
// Text and byte-buffer helpers with the exact rules the program relies on.
// Texts are UTF-16 (QString), byte buffers are QByteArray, text arrays QStringList.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qv {

// Position of `needle` in `hay` from `from`, comparing ASCII letters without case
// (other characters compare exactly); -1 when absent. An empty needle is found at `from`.
qsizetype findNoCase(const QString& hay, const QString& needle, qsizetype from = 0);
bool startsWithNoCase(const QString& text, const QString& prefix);
bool equalsNoCase(const QString& a, const QString& b);

// A character that trimming removes: code 32 or below, or the ideographic space U+3000.
bool isTrimmedChar(QChar c);
QString trimLeft(const QString& text);
QString trimRight(const QString& text);
QString trimBoth(const QString& text);

// A file name that stays in its folder: not empty, not "." or "..", and without "/", "\\" (a
// folder part in a name written for Windows) or NUL.
bool isPlainFileName(const QString& name);

// Byte-buffer split: a separator of length 0 gives no parts; otherwise every match
// closes a part and the rest after the last match is the last part (possibly empty).
QList<QByteArray> splitBytes(const QByteArray& data, const QByteArray& separator);

// UTF-16LE code units of a text, without terminator.
QByteArray utf16leBytes(const QString& text);

// Conversions at the library boundaries.
QByteArray toUtf8(const QString& text);
QString fromUtf8(const QByteArray& bytes);
QByteArray toLocalCodePage(const QString& text);      // the locale's code page
QString fromLocalCodePage(const QByteArray& bytes);

}  // namespace qv
