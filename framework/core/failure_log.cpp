/*
 * Defines the failure logging category, enabled from warnings up, and strips user info, query and
 * fragment from logged addresses.
 */
#include "failure_log.h"

#include <QUrl>

Q_LOGGING_CATEGORY(qvFailure, "quorval.failure", QtWarningMsg)

namespace qv {

QString loggableUrl(const QString& url) {
  const QUrl parsed(url);
  if (!parsed.isValid()) return QStringLiteral("<address>");
  return parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

}  // namespace qv
