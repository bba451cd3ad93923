/*
 * Reads the startup configuration from the link-parsing service and stores it in the gCfg globals.
 * fetchCloudConfig sends one signed GET to the service's read path. A 200 body is used as it is,
 * and any other HTTP status ends the call. A request that got no HTTP answer at all is tried once
 * more through rg_WangLaoFangWenLei_COMBan. The JSON answer must carry msg "OK" before any field
 * is touched; configFields then maps each pointer under /data to its global.
 */
#include "cloud_config.h"

#include <array>
#include <optional>

#include "build_settings.h"
#include "com_web_access.h"
#include "failure_log.h"
#include "json_access.h"
#include "providers.h"
#include "request_token.h"
#include "web_client.h"

// Not const, so tests can point it elsewhere before a request is made; each service URL here and
// in line resolution is this text followed directly by a path.
QString gServiceBaseUrl = QString::fromUtf8(QV_SERVICE_BASE_URL);

// Kept as one CR LF text because the second transport takes its headers as a single string; the
// empty line between the two headers disappears in both transports, since each drops empty lines.
const QString gServiceHeaderText = QStringLiteral(
    "Content-Type: application/json\r\n\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) "
    "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/50.0.2661.87 Safari/537.36");

QString gCfgNetdisk1;
QString gCfgShareLink1;
QString gCfgExtract1;
QString gCfgNetdisk1Name;
QString gCfgNetdisk2;
QString gCfgShareLink2;
QString gCfgExtract2;
QString gCfgNetdisk2Name;
QString gCfgFileName;
QString gCfgLineOptions;
QString gCfgServerName;
QString gCfgLoginerName;
QString gCfgInkName;
QString gCfgCreateFolders;
QString gCfgInstall;
QString gCfgPickInstall;
QString gCfgInstallPassword;
QString gCfgInstallDeleteZip;

// Splitting at CR LF gives three parts with an empty middle one, so the result is exactly the two
// header lines.
QStringList serviceHeaderLines() {
  QStringList lines;
  for (const QString& line : gServiceHeaderText.split(QStringLiteral("\r\n")))
    if (!line.isEmpty()) lines.append(line);
  return lines;
}

namespace {

// One configuration field: its JSON pointer, the global it fills, and whether the text is a
// provider number to be mapped to a provider key.
struct ConfigField {
  const char16_t* pointer;
  QString* field;
  bool providerNumber;
};

const std::array<ConfigField, 18>& configFields() {
  static const std::array<ConfigField, 18> kFields = {{
      {u"/data/Netdisk_1", &gCfgNetdisk1, true},
      {u"/data/ShareLink_1", &gCfgShareLink1, false},
      {u"/data/Extract_1", &gCfgExtract1, false},
      {u"/data/Netdisk_1_name", &gCfgNetdisk1Name, false},
      {u"/data/Netdisk_2", &gCfgNetdisk2, true},
      {u"/data/ShareLink_2", &gCfgShareLink2, false},
      {u"/data/Extract_2", &gCfgExtract2, false},
      {u"/data/Netdisk_2_name", &gCfgNetdisk2Name, false},
      {u"/data/file_name", &gCfgFileName, false},
      {u"/data/line_options", &gCfgLineOptions, false},
      {u"/data/server_name", &gCfgServerName, false},
      {u"/data/Loginer_name", &gCfgLoginerName, false},
      {u"/data/ink_name", &gCfgInkName, false},
      {u"/data/Create_folders", &gCfgCreateFolders, false},
      {u"/data/install", &gCfgInstall, false},
      {u"/data/Pick_install", &gCfgPickInstall, false},
      {u"/data/install_password", &gCfgInstallPassword, false},
      {u"/data/install_Delete_zip", &gCfgInstallDeleteZip, false},
  }};
  return kFields;
}

}  // namespace

QString fetchCloudConfig() {
  const QString token = makeRequestToken();
  const QStringList headerLines = serviceHeaderLines();
  // The token goes into the query as made: its "+", "/" and "=" are not percent-encoded.
  const QString url = gServiceBaseUrl + QStringLiteral("/Read_ini?sign=") + token;

  // GET with no body, no overall timeout and default redirect following, so only the client's
  // connect and stall limits can end a hanging request.
  const rg_WangYeFangWenXiangYingLei response =
      rg_WangLaoFangWenLei().request(url, 0, QString(), headerLines, QString(), QString(),
                                     QString(), QString(), QString(), -1, -1);
  const QString statusFailure = QStringLiteral("请求云配置出错，响应码：");
  QByteArray answer;
  if (response.statusCode == 200) {
    answer = response.body;
  } else if (response.statusCode != 0) {
    // The request's own details; the caller logs the text the user reads.
    qCWarning(qvFailure).noquote() << "cloud configuration request failed:" << qv::loggableUrl(url) << "status"
                                   << response.statusCode;
    return statusFailure + QString::number(response.statusCode);
  } else {
    // No HTTP answer at all: one more try over the second transport.
    QString cookies, headers, status;
    const QByteArray body = rg_WangLaoFangWenLei_COMBan().request(
        url, 0, QString(), std::nullopt, gServiceHeaderText, QString(), cookies, headers, status);
    // The out texts stay empty when the request object cannot be made, so that case also fails
    // this test.
    if (status != QLatin1String("200")) {
      qCWarning(qvFailure).noquote() << "cloud configuration request failed:" << qv::loggableUrl(url)
                                     << QStringLiteral("no answer (%1);").arg(response.errorText)
                                     << "second transport status" << (status.isEmpty() ? QStringLiteral("none") : status);
      // The error text carries the first transport's status, which is always 0 on this path.
      return statusFailure + QString::number(response.statusCode);
    }
    answer = body;
  }

  nlohmann::json value;
  // The parse result is not checked: on bad JSON the value stays null, msg reads as empty, and the
  // call returns the configuration error with an empty message.
  parseJsonBytes(value, answer);
  const QString msg = jsonTextAt(value, QStringLiteral("/msg"), QString());
  if (msg != QLatin1String("OK")) return QStringLiteral("获取云配置出错：") + msg;

  // Each field is overwritten in table order. A missing or non-string value reads as empty, and
  // the two provider-number rows pass their text through providerKeyForNumber before it is stored.
  for (const ConfigField& row : configFields()) {
    const QString text = jsonTextAt(value, QString::fromUtf16(row.pointer), QString());
    *row.field = row.providerNumber ? providerKeyForNumber(text) : text;
  }
  return QStringLiteral("OK");
}
