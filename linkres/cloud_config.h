#pragma once
// The cloud configuration read once from the link-parsing service at start.
#include <QString>
#include <QStringList>

// Origin of the link-parsing service (scheme and host, no trailing "/"); a build setting.
// Request paths are appended directly. Tests point it at their own service.
extern QString gServiceBaseUrl;

// "Content-Type: application/json", "\r\n\r\n", then the service User-Agent line.
extern const QString gServiceHeaderText;
// The non-empty lines of gServiceHeaderText (two lines).
QStringList serviceHeaderLines();

// Cloud-configuration fields: written once by fetchCloudConfig, empty until then.
extern QString gCfgNetdisk1;        // provider key of line 1 (mapped from its number)
extern QString gCfgShareLink1;
extern QString gCfgExtract1;
extern QString gCfgNetdisk1Name;
extern QString gCfgNetdisk2;        // provider key of line 2
extern QString gCfgShareLink2;
extern QString gCfgExtract2;
extern QString gCfgNetdisk2Name;
extern QString gCfgFileName;
extern QString gCfgLineOptions;
extern QString gCfgServerName;
extern QString gCfgLoginerName;
extern QString gCfgInkName;
extern QString gCfgCreateFolders;
extern QString gCfgInstall;
extern QString gCfgPickInstall;
extern QString gCfgInstallPassword;
extern QString gCfgInstallDeleteZip;

// "OK", or the error text to show: "请求云配置出错，响应码：<status>" or "获取云配置出错：<msg>".
// Blocks the calling thread; the primary request has no time-out of its own.
QString fetchCloudConfig();
