/*
 * Holds the built-in request-header text of each provider and the changeable globals that start as
 * copies of it. It also provides three lookups: provider number to key, key to template, and
 * template back to its built-in text. Each template is header lines joined by "\r\n". The
 * Cloudreve, fixed-link, Baidu Alist and aliyundrive templates are assembled from the shared
 * mobile user agent or from build settings. builtinHeaderTemplate finds a global by its address,
 * so callers must pass the global itself and not a copy of it.
 */
#include "providers.h"

#include <array>

#include "build_settings.h"

// Settings first: the Baidu and aliyundrive templates below are built from them.
const QString gBaiduNetdiskHost = QString::fromUtf8(QV_BAIDU_NETDISK_HOST);
const QString gAliyundriveOrigin = QString::fromUtf8(QV_ALIYUNDRIVE_ORIGIN);

// Compared by headerTemplateForProvider; the same texts appear as entries 14 and 18 of the number
// table.
const QString gProviderFixedLink = QStringLiteral("固定直链");
const QString gProviderBaiduAlist = QStringLiteral("百度网盘Alist");

namespace {

// Shared by the Cloudreve and fixed-link templates below.
const QString kBrowserMobileUa = QStringLiteral(
    "Mozilla/5.0 (Linux; Android 9; V1901A Build/P00610; wv) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Version/4.0 Chrome/87.0.4280.141 Mobile Safari/537.36 VivoBrowser/17.3.0.4");

// "来源请求头" and "pus码" are placeholders standing as whole header values, to be replaced when a line
// is resolved.
const QString kBuiltinQuark = QStringLiteral(
    "Referer:来源请求头\r\nCookie:pus码\r\nUser-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; x64) "
    "AppleWebKit/537.36 (KHTML, like Gecko) quark-cloud-drive/3.7.0 Chrome/100.0.4896.160 "
    "Electron/18.3.5.17-1a44cfa97d Safari/537.36 Channel/pckk_other_ch");
const QString kBuiltinUc = QStringLiteral(
    "Referer:来源请求头\r\nCookie:pus码\r\nUser-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; x64) "
    "AppleWebKit/537.36 (KHTML, like Gecko) uc-cloud-drive/1.5.2 Chrome/100.0.4896.160 "
    "Electron/18.3.5.16-b62cf9c50d Safari/537.36 Channel/ucpan_other_ch");
const QString kBuiltinWeiyun = QStringLiteral(
    "Cookie:FTN5K码\r\nReferer:微云来源\r\nUser-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; x64) "
    "AppleWebKit/537.36 (KHTML, like Gecko) WeiyunApp/5.2.1384 Chrome/108.0.5359.215 "
    "Electron/22.3.17 Safari/537.36");
const QString kBuiltinFeishu = QStringLiteral(
    "Referer:飞书来源\r\nCookie:飞书session\r\nUser-Agent:Mozilla/5.0 (Windows NT 10.0; WOW64) "
    "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0.5414.128 Safari/537.36 Lark/7.8.7 "
    "LarkLocale/zh_CN SuperApp");
const QString kBuiltinTianyi = QStringLiteral("Referer:天翼来源\r\nuser-agent:Dart/2.19 (dart:io)");
const QString kBuiltinQqmail = QStringLiteral(
    "Cookie:mail5k码\r\nReferer:QQ邮箱来源\r\nUser-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; "
    "x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/121.0.0.0 Safari/537.36 Edg/121.0.0.0");
const QString kBuiltin123pan =
    QStringLiteral("Referer:来源请求头\r\nUser-Agent:123pan/v2.3.11(Android 9;Xiaomi MI 9)");
// Concatenation needs kBrowserMobileUa, which is defined earlier in this file; in one translation
// unit globals are initialized in definition order.
const QString kBuiltinCloudreve = QStringLiteral("Referer:来源请求头\r\nUser-Agent:") + kBrowserMobileUa;
const QString kBuiltinFixedLink = QStringLiteral("User-Agent:") + kBrowserMobileUa;
// Reads gBaiduNetdiskHost, which must therefore stay defined above this line; placed below, it
// would be read before its construction.
const QString kBuiltinBaiduAlist = QStringLiteral("User-Agent:") + gBaiduNetdiskHost;
const QString kBuiltinAliyundrive = QStringLiteral("Referer:") + gAliyundriveOrigin;

}  // namespace

// Non-const, so these may be replaced at run time; the kBuiltin texts keep the originals for
// builtinHeaderTemplate.
QString gHeaderTemplateQuark = kBuiltinQuark;
QString gHeaderTemplateUc = kBuiltinUc;
QString gHeaderTemplateWeiyun = kBuiltinWeiyun;
QString gHeaderTemplateFeishu = kBuiltinFeishu;
QString gHeaderTemplateTianyi = kBuiltinTianyi;
QString gHeaderTemplateQqmail = kBuiltinQqmail;
QString gHeaderTemplate123pan = kBuiltin123pan;
QString gHeaderTemplateCloudreve = kBuiltinCloudreve;
QString gHeaderTemplateFixedLink = kBuiltinFixedLink;
QString gHeaderTemplateBaiduAlist = kBuiltinBaiduAlist;
QString gHeaderTemplateAliyundrive = kBuiltinAliyundrive;

// Linear search comparing the whole text with QString::number(i): "7" gives "UC", while " 7", "07"
// or "20" give empty text.
QString providerKeyForNumber(const QString& number) {
  // Position in this array is the provider number, so inserting an entry renumbers every later
  // provider.
  static const std::array<const char16_t*, 20> kKeys = {
      u"CowTransfer", u"Cloudreve", u"123pan", u"feishu", u"lecloud", u"weiyun", u"Quark",
      u"UC",          u"tianyi",    u"chaoxing", u"feijipan", u"lanzouU", u"360safe", u"QQmail",
      u"固定直链",    u"ecpan",     u"139pan", u"wopan", u"百度网盘Alist", u"aliyundrive"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (number == QString::number(i)) return QString::fromUtf16(kKeys[i]);
  }
  return QString();
}

// Returns a reference to the global, so later changes to a template are seen through it; keys
// without a template of their own (e.g. "lanzouU", "ecpan") get the Cloudreve one.
const QString& headerTemplateForProvider(const QString& key) {
  if (key == QLatin1String("Quark")) return gHeaderTemplateQuark;
  if (key == QLatin1String("UC")) return gHeaderTemplateUc;
  if (key == QLatin1String("weiyun")) return gHeaderTemplateWeiyun;
  if (key == QLatin1String("feishu")) return gHeaderTemplateFeishu;
  if (key == QLatin1String("tianyi")) return gHeaderTemplateTianyi;
  if (key == QLatin1String("QQmail")) return gHeaderTemplateQqmail;
  if (key == QLatin1String("123pan")) return gHeaderTemplate123pan;
  if (key == QLatin1String("Cloudreve")) return gHeaderTemplateCloudreve;
  if (key == gProviderFixedLink) return gHeaderTemplateFixedLink;
  if (key == gProviderBaiduAlist) return gHeaderTemplateBaiduAlist;
  if (key == QLatin1String("aliyundrive")) return gHeaderTemplateAliyundrive;
  return gHeaderTemplateCloudreve;
}

// Compares addresses, not text: a copy of a global, even with identical content, falls through and
// is returned unchanged.
QString builtinHeaderTemplate(const QString& tmpl) {
  if (&tmpl == &gHeaderTemplateQuark) return kBuiltinQuark;
  if (&tmpl == &gHeaderTemplateUc) return kBuiltinUc;
  if (&tmpl == &gHeaderTemplateWeiyun) return kBuiltinWeiyun;
  if (&tmpl == &gHeaderTemplateFeishu) return kBuiltinFeishu;
  if (&tmpl == &gHeaderTemplateTianyi) return kBuiltinTianyi;
  if (&tmpl == &gHeaderTemplateQqmail) return kBuiltinQqmail;
  if (&tmpl == &gHeaderTemplate123pan) return kBuiltin123pan;
  if (&tmpl == &gHeaderTemplateCloudreve) return kBuiltinCloudreve;
  if (&tmpl == &gHeaderTemplateFixedLink) return kBuiltinFixedLink;
  if (&tmpl == &gHeaderTemplateBaiduAlist) return kBuiltinBaiduAlist;
  if (&tmpl == &gHeaderTemplateAliyundrive) return kBuiltinAliyundrive;
  return tmpl;
}
