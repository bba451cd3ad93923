#pragma once
// The time-stamped token that every request to the link-parsing service carries.
#include <QByteArray>
#include <QString>
#include <cstdint>

// Word that starts every token plaintext (a build setting).
extern const QString gTokenPrefix;
// "|": between the prefix and the time; the executable-tail reader uses it as well.
extern const QString gFieldSeparator;

// Base64 of RC4(prefix "|" unix-time) under the built-in key; empty when the cipher fails.
QString makeRequestToken();
// The same for a given time in whole seconds since 1970-01-01 UTC (only its low 32 bits,
// read as signed, are written).
QString makeRequestTokenAt(int64_t unixSeconds);

// RC4 of `data` under `key` cut or zero-extended to 16 bytes; empty on any failure.
QByteArray cngSymmetricCipher(const QByteArray& data, const QByteArray& key);
