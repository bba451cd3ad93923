#pragma once
// Resolution of one download line into an address and the request headers its provider needs.
#include <QString>
#include <QStringList>

// Host of the 123pan VIP download server (a build setting).
extern const QString gPan123VipHost;

// Outputs of the last successful resolution (see resolveLineLink).
extern QString gLineProvider;
extern QString gDownloadUrl;
extern QStringList gDownloadHeaders;  // "Name:value" lines for the HTTP engine
extern QString gDownloadReferer;
extern QString gDownloadCookie;
extern QString gDownloadUserAgent;

// "OK" when the line was resolved and the outputs written, otherwise the text to show.
// "固定直链" and "百度网盘Alist" lines are resolved by one GET of the link (3000 ms, no
// redirects followed); every other key through the service's "/vip_analysis".
// Calls must not overlap.
QString resolveLineLink(const QString& providerKey, const QString& shareLink,
                        const QString& extractCode);

// Helpers of the resolution, exposed for their own tests.
namespace linkres {
// JSON string content for `text`: '"', '\\' and control characters escaped.
QString jsonEscaped(const QString& text);
// Replaces every placeholder of `pairs` in one pass over `text`; inserted values are not
// searched again.
QString fillPlaceholders(const QString& text, const QList<QPair<QString, QString>>& pairs);
// Whether a direct line's "Location" may become the download address: an http or https
// address, or one without a scheme (taken unchanged); never file:, ftp: or any other scheme.
bool isTakenLocation(const QString& location);
// The address up to the first "/" from position 8 on, then "/"; "/" when there is none.
QString refererFromAddress(const QString& address);
}  // namespace linkres
