/*
 * Turns a line's provider key, share link and extract code into a download address and the headers
 * needed to fetch it, and stores them in gLineProvider and the gDownload globals. resolveLineLink
 * picks one of three paths. The fixed-link key and the gProviderBaiduAlist key each make one
 * direct GET that does not follow redirects. Every other key is posted to the service's analysis
 * path and handled by a provider table. Each path assigns only the globals it needs, and the rest
 * keep what an earlier resolution left in them.
 */
#include "line_resolution.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>

#include "build_settings.h"
#include "cloud_config.h"
#include "failure_log.h"
#include "json_access.h"
#include "providers.h"
#include "request_token.h"
#include "text_util.h"
#include "web_client.h"

const QString gPan123VipHost = QString::fromUtf8(QV_PAN123_VIP_HOST);

// Written only by the resolve functions below. On the service path, an answer without a download
// address has already set gDownloadUrl to empty by the time the call fails.
QString gLineProvider;
QString gDownloadUrl;
QStringList gDownloadHeaders;
QString gDownloadReferer;
QString gDownloadCookie;
QString gDownloadUserAgent;

namespace {

const QString kBrowserUa = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/123.0.0.0 Safari/537.36 Edg/123.0.0.0");
const QString kQuarkUa = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "quark-cloud-drive/2.5.55 Chrome/100.0.4896.160 Electron/18.3.5.12-a038f7b798 "
    "Safari/537.36 Channel/pckk_360_daily");
const QString kUcUa = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "uc-cloud-drive/1.1.5 Chrome/100.0.4896.160 Electron/18.3.5.12-a038f7b798 Safari/537.36 "
    "Channel/ucpan_other_ch");
const QString kWeiyunUa = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "WeiyunApp/5.2.1384 Chrome/108.0.5359.215 Electron/22.3.17 Safari/537.36");
const QString kFeishuUa = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/109.0.5414.128 Safari/537.36 Lark/7.8.7 LarkLocale/zh_CN SuperApp");
const QString kTianyiUa = QStringLiteral("Dart/2.19 (dart:io)");
const QString k123panUa = QStringLiteral("123pan/v2.3.11(Android 9;Xiaomi MI 9)");
const QString kAliyundriveUa = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) aDrive/4.15.0 "
    "Chrome/108.0.5359.215 Electron/22.3.24 Safari/537.36");

// The service request body. The four placeholder names are replaced in one pass with JSON-escaped
// values, so a value that itself contains a placeholder name is not replaced again.
const QString kBodyTemplate = QStringLiteral(
    "{\"Sign\": \"数据签名\",\"Netdisk\": \"网盘标识\",\"ShareLink\": \"分享链接\","
    "\"Extract\": \"提取码\"}");



// One row of the service branch's provider table.
struct ServiceRow {
  const char16_t* key;  // null: any other key
  // When false, /data/Cookie is not read, and gDownloadCookie keeps its earlier value.
  bool readsCookie;
  const QString* userAgent;
  // The header-template global that is rewritten after a success; several rows share the same
  // template.
  QString* tmpl;
  const char16_t* refererHolder;
  const char16_t* cookieHolder;  // null: the template has none
  // Whether Cookie: and User-Agent: lines are added to gDownloadHeaders; the Referer line is
  // always added.
  bool sendsCookie;
  bool sendsUserAgent;
};

// Searches in table order. The null-key row matches any key, so it must stay last; an unknown key
// such as "x" gets the browser agent and the shared template.
const ServiceRow& serviceRowFor(const QString& key) {
  static const ServiceRow kRows[] = {
      {u"Quark", true, &kQuarkUa, &gHeaderTemplateQuark, u"来源请求头", u"pus码", true, true},
      {u"UC", true, &kUcUa, &gHeaderTemplateUc, u"来源请求头", u"pus码", true, true},
      {u"weiyun", true, &kWeiyunUa, &gHeaderTemplateWeiyun, u"微云来源", u"FTN5K码", true, true},
      {u"feishu", true, &kFeishuUa, &gHeaderTemplateFeishu, u"飞书来源", u"飞书session", true, true},
      {u"tianyi", false, &kTianyiUa, &gHeaderTemplateTianyi, u"天翼来源", nullptr, false, true},
      {u"QQmail", true, &kBrowserUa, &gHeaderTemplateQqmail, u"QQ邮箱来源", u"mail5k码", true, true},
      {u"123pan", false, &k123panUa, &gHeaderTemplate123pan, u"来源请求头", nullptr, false, true},
      {u"Cloudreve", false, &kBrowserUa, &gHeaderTemplateCloudreve, u"来源请求头", nullptr, false, false},
      {u"aliyundrive", false, &kAliyundriveUa, &gHeaderTemplateCloudreve, u"来源请求头", nullptr, false, true},
      {nullptr, false, &kBrowserUa, &gHeaderTemplateCloudreve, u"来源请求头", nullptr, false, true},
  };
  for (const ServiceRow& row : kRows)
    if (!row.key || key == QString::fromUtf16(row.key)) return row;
  return kRows[std::size(kRows) - 1];
}

struct DirectAnswer {
  int status = 0;
  QString address;
};

// The 3000 ms timeout and redirectLimit 0 make a redirect come back as its own 301 or 302 with its
// Location, instead of being followed. Any other status, including 0 for no answer, keeps the link
// as the address.
DirectAnswer directRequest(const QString& link) {
  const rg_WangYeFangWenXiangYingLei response = rg_WangLaoFangWenLei().request(
      link, 0, QString(), serviceHeaderLines(), QString(), QString(), QString(), QString(),
      QString(), 3000, 0);
  DirectAnswer answer;
  answer.status = response.statusCode;
  answer.address = link;
  if (answer.status == 301 || answer.status == 302) {
    if (linkres::isTakenLocation(response.location)) {
      answer.address = response.location;
    } else {
      // A redirect to anything but a web address (file:, ftp:, ...) is treated as no redirect:
      // the link itself goes to the engines, which follow web redirects only.
      qCWarning(qvFailure).noquote() << "direct line" << qv::loggableUrl(link)
                                     << "redirects to a non-web address, not taken:"
                                     << qv::loggableUrl(response.location);
      answer.status = 0;
    }
  }
  return answer;
}

QString resolveFixedLink(const QString& link) {
  const DirectAnswer answer = directRequest(link);
  // Only 301 and 302 count as redirects; a 303 or 307 keeps the link and is handled as not
  // redirected.
  const bool redirected = answer.status == 301 || answer.status == 302;
  QString referer;
  // The referer depends on the final address. A redirect target containing the provider name
  // checked here uses gAliyundriveOrigin. An address that was not redirected and contains
  // gPan123VipHost uses that host's root. Anything else uses refererFromAddress.
  if (redirected && qv::findNoCase(answer.address, QStringLiteral("aliyundrive")) >= 0)
    referer = gAliyundriveOrigin;
  else if (!redirected && qv::findNoCase(answer.address, gPan123VipHost) >= 0)
    referer = QStringLiteral("https://") + gPan123VipHost + QStringLiteral("/");
  else
    referer = linkres::refererFromAddress(answer.address);

  gLineProvider = gProviderFixedLink;
  gDownloadUrl = answer.address;
  gDownloadUserAgent = kBrowserUa;
  gDownloadReferer = referer;
  gDownloadHeaders = QStringList{QStringLiteral("User-Agent:") + kBrowserUa,
                                 QStringLiteral("Referer:") + referer};
  return QStringLiteral("OK");
}

// Neither referer nor cookie is set here, so both keep their earlier values; the User-Agent is the
// text in gBaiduNetdiskHost.
QString resolveBaiduAlist(const QString& link) {
  const DirectAnswer answer = directRequest(link);
  gLineProvider = gProviderBaiduAlist;
  gDownloadUrl = answer.address;
  gDownloadUserAgent = gBaiduNetdiskHost;
  gDownloadHeaders = QStringList{QStringLiteral("User-Agent:") + gBaiduNetdiskHost};
  return QStringLiteral("OK");
}

QString resolveThroughService(const QString& key, const QString& link, const QString& code) {
  const QString token = makeRequestToken();
  const QString body = linkres::fillPlaceholders(
      kBodyTemplate, {{QStringLiteral("网盘标识"), linkres::jsonEscaped(key)},
                      {QStringLiteral("数据签名"), linkres::jsonEscaped(token)},
                      {QStringLiteral("分享链接"), linkres::jsonEscaped(link)},
                      {QStringLiteral("提取码"), linkres::jsonEscaped(code)}});

  const QString url = gServiceBaseUrl + QStringLiteral("/vip_analysis");
  const rg_WangYeFangWenXiangYingLei response = rg_WangLaoFangWenLei().request(
      url, 1, body, serviceHeaderLines(), QString(),
      QString(), QString(), QString(), QString(), -1, -1);
  // Status 0 also ends up here, and errorText, when it is set, goes only to the log.
  if (response.statusCode != 200) {
    const QString failure = QStringLiteral("下载地址请求出错，响应码") + QString::number(response.statusCode);
    // The request's own details; the caller logs the text the user reads.
    qCWarning(qvFailure).noquote() << "line resolution request failed:" << qv::loggableUrl(url) << "status"
                                   << response.statusCode
                                   << (response.errorText.isEmpty() ? QString() : QStringLiteral("(%1)").arg(response.errorText));
    return failure;
  }

  nlohmann::json value;
  // The parse result is not checked. After a failure msg reads as empty, which is not "OK", so the
  // empty text is returned as the error.
  parseJsonBytes(value, response.body);
  const QString msg = jsonTextAt(value, QStringLiteral("/msg"), QString());
  if (msg != QLatin1String("OK")) return msg;

  gDownloadUrl = jsonTextAt(value, QStringLiteral("/data/Download"), QString());
  if (gDownloadUrl.isEmpty()) return QStringLiteral("未能获取到下载链接，或重新打开下载器试试");
  gDownloadReferer = jsonTextAt(value, QStringLiteral("/data/Referer"), QString());

  const ServiceRow& row = serviceRowFor(key);
  gLineProvider = key;
  if (row.readsCookie) gDownloadCookie = jsonTextAt(value, QStringLiteral("/data/Cookie"), QString());
  gDownloadUserAgent = *row.userAgent;

  // The referer placeholder is always filled. The cookie placeholder is filled only for rows that
  // name one, using gDownloadCookie as it stands after the read above. The row's template is
  // rebuilt from builtinHeaderTemplate of its current text.
  QList<QPair<QString, QString>> fills{{QString::fromUtf16(row.refererHolder), gDownloadReferer}};
  if (row.cookieHolder) fills.append({QString::fromUtf16(row.cookieHolder), gDownloadCookie});
  *row.tmpl = linkres::fillPlaceholders(builtinHeaderTemplate(*row.tmpl), fills);

  QStringList headers{QStringLiteral("Referer:") + gDownloadReferer};
  if (row.sendsCookie) headers.append(QStringLiteral("Cookie:") + gDownloadCookie);
  if (row.sendsUserAgent) headers.append(QStringLiteral("User-Agent:") + gDownloadUserAgent);
  gDownloadHeaders = headers;

  if (key == QLatin1String("Cloudreve")) gDownloadUrl.replace(QStringLiteral("\\u0026"), QStringLiteral("&"));
  return QStringLiteral("OK");
}

}  // namespace

namespace linkres {

bool isTakenLocation(const QString& location) {
  if (qv::startsWithNoCase(location, QStringLiteral("http://")) ||
      qv::startsWithNoCase(location, QStringLiteral("https://")))
    return true;
  // Relative values are taken unchanged; anything that names another scheme (file:, ftp:, ...)
  // is not.
  static const QRegularExpression kScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  return !kScheme.match(location).hasMatch();
}

QString jsonEscaped(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
      case u'"': out += QStringLiteral("\\\""); break;
      case u'\\': out += QStringLiteral("\\\\"); break;
      case u'\b': out += QStringLiteral("\\b"); break;
      case u'\f': out += QStringLiteral("\\f"); break;
      case u'\n': out += QStringLiteral("\\n"); break;
      case u'\r': out += QStringLiteral("\\r"); break;
      case u'\t': out += QStringLiteral("\\t"); break;
      default:
        if (c.unicode() < 0x20)
          out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  return out;
}

// Makes a single left-to-right pass over the original text, so replacements are never searched
// again. Example: text "A-B" with pairs (A,1) and (B,2) finds A at 0 and appends "1", moves to 1,
// finds B at 2 and appends "-2", and leaves an empty tail, giving "1-2".
QString fillPlaceholders(const QString& text, const QList<QPair<QString, QString>>& pairs) {
  QString out;
  qsizetype pos = 0;
  while (pos < text.size()) {
    // The earliest placeholder from here; on a tie the one listed first.
    qsizetype best = -1;
    qsizetype bestIndex = -1;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
      // An empty name would match at pos every time without advancing, so it is skipped.
      if (pairs[i].first.isEmpty()) continue;
      const qsizetype at = text.indexOf(pairs[i].first, pos);
      if (at >= 0 && (best < 0 || at < best)) {
        best = at;
        bestIndex = i;
      }
    }
    if (best < 0) break;
    out += QStringView(text).mid(pos, best - pos);
    out += pairs[bestIndex].second;
    pos = best + pairs[bestIndex].first.size();
  }
  out += QStringView(text).mid(pos);
  return out;
}

QString refererFromAddress(const QString& address) {
  const qsizetype slash = address.indexOf(QLatin1Char('/'), 8);
  return slash < 0 ? QStringLiteral("/") : address.left(slash) + QStringLiteral("/");
}

}  // namespace linkres

QString resolveLineLink(const QString& providerKey, const QString& shareLink,
                        const QString& extractCode) {
  if (providerKey == gProviderFixedLink) return resolveFixedLink(shareLink);
  if (providerKey == gProviderBaiduAlist) return resolveBaiduAlist(shareLink);
  return resolveThroughService(providerKey, shareLink, extractCode);
}
