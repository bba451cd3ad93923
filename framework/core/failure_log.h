#pragma once
// The one logging category for failures that reach the user: each leaves one line on standard
// error. Never log a token, key or cookie through it; addresses go without their query string.
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(qvFailure)

namespace qv {

// The address as it may be logged: scheme, host, port and path, without user info, query or fragment.
QString loggableUrl(const QString& url);

}  // namespace qv
