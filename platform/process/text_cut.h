#pragma once
// Cutting texts at separators; ASCII letters compare without case, other characters exactly.
#include <QString>

// The text between the first `opening` and the first `closing` after it; empty when either is missing.
QString textBetween(const QString& text, const QString& opening, const QString& closing);

// The text before the last `separator`; empty when it does not occur (or is empty).
QString textBeforeLast(const QString& text, const QString& separator);
